// The two messages of the game server's feed, decoded from their end, and the way a feed
// text is shown in the log.
#include "feed/feed_message.h"
#include "feed/long_names.h"
#include "feed/pilot_info.h"
#include "text/cp1251.h"

#include <QtTest>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

// Passes the size explicitly, so zero bytes inside the text survive. The view owns nothing: the
// QByteArray must outlive it.
std::string_view view(const QByteArray &bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

// Makes an owned copy of the viewed bytes, so a decoded field can be compared with a QByteArray
// column.
QByteArray bytes(std::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); }

} // namespace

// The tables pin down the feed decoder layer by layer: the field rules of parse_message and
// extract_mission_name, the choice decode_feed_text makes between them, and the quoted form
// describe_feed_text gives a text. Texts are cp1251 bytes throughout, one byte to a character, so
// lengths and cuts are counted in bytes. Several slots share the name of the free function they
// test, which is why those calls carry a leading "::"; without it the name would find the slot.
class TestPilotInfo : public QObject {
    Q_OBJECT
private slots:
    // The long names already said are kept up to a bound, then forgotten at once: a feed of
    // ever new names holds no more than the bound, and a name is said again only after it.
    void long_names_are_said_once_within_a_bound()
    {
        LongNames names;
        QVERIFY(names.first_time("first"));
        QVERIFY(!names.first_time("first"));
        // Starts at 1 because "first" already takes one place: the loop adds remembered - 1 names
        // and fills the memory exactly to its bound.
        for (qsizetype i = 1; i < LongNames::remembered; ++i)
            QVERIFY(names.first_time(QByteArray::number(i)));
        QVERIFY(!names.first_time("first"));
        // This name goes past the bound and empties the memory, which is why "first" counts as new
        // again on the next line.
        QVERIFY(names.first_time("one more"));
        QVERIFY(names.first_time("first"));
    }
    // The rows follow from reading backwards. The last character is the action and the one before
    // it is dropped unseen; the aircraft runs back to the nearest space; the character before that
    // space is the coalition; one more character is dropped, and what is left is the name. "Ivan 1
    // Bf-109G6 0" gives action 0, aircraft Bf-109G6, coalition 1, name Ivan.
    void parse_message_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("coalition");
        QTest::addColumn<QByteArray>("aircraft");
        QTest::addColumn<QByteArray>("action");

        QTest::newRow("plain") << QByteArray("Ivan 1 Bf-109G6 0") << QByteArray("Ivan") << QByteArray("1")
                               << QByteArray("Bf-109G6") << QByteArray("0");
        QTest::newRow("spaces in the name")
            << QByteArray("Red Baron  of Tver 2 Yak-9 1") << QByteArray("Red Baron  of Tver") << QByteArray("2")
            << QByteArray("Yak-9") << QByteArray("1");
        QTest::newRow("blanks kept at the start of the name")
            << QByteArray("  Ivan 1 I-16 0") << QByteArray("  Ivan") << QByteArray("1") << QByteArray("I-16")
            << QByteArray("0");
        QTest::newRow("name of 32 kept whole") << QByteArray(32, 'n') + " 1 La-5 0" << QByteArray(32, 'n')
                                               << QByteArray("1") << QByteArray("La-5") << QByteArray("0");
        // A long name loses its end: 30 letters and digits plus "+-" make 32, and the last eight
        // characters go.
        QTest::newRow("name of 40 cut to its first 32")
            << QByteArray("0123456789abcdefghijABCDEFGHIJ+-*/<>()[]") + " 2 La-5 1"
            << QByteArray("0123456789abcdefghijABCDEFGHIJ+-") << QByteArray("2") << QByteArray("La-5")
            << QByteArray("1");
        QTest::newRow("aircraft of 10 kept whole") << QByteArray("Ivan 1 0123456789 0") << QByteArray("Ivan")
                                                   << QByteArray("1") << QByteArray("0123456789") << QByteArray("0");
        // A long aircraft loses its beginning instead, so "AB" goes and the last ten characters
        // stay.
        QTest::newRow("aircraft of 12 keeps its last 10")
            << QByteArray("Ivan 1 AB0123456789 0") << QByteArray("Ivan") << QByteArray("1") << QByteArray("0123456789")
            << QByteArray("0");
        QTest::newRow("cp1251 name") << to_cp1251(u"Иван Ёжиков"_s) + " 1 " + to_cp1251(u"Як-9"_s) + " 0"
                                     << to_cp1251(u"Иван Ёжиков"_s) << QByteArray("1") << to_cp1251(u"Як-9"_s)
                                     << QByteArray("0");
        // The 38 letters are 38 bytes in cp1251, so the cut at 32 falls between whole letters,
        // after "Яро".
        QTest::newRow("cp1251 name of 38 cut to 32")
            << to_cp1251(u"Александр Ёжиков-Щербаков из Ярославля"_s) + " 2 Il-2 1"
            << to_cp1251(u"Александр Ёжиков-Щербаков из Яро"_s) << QByteArray("2") << QByteArray("Il-2")
            << QByteArray("1");
        // '#' and ':' stand where characters are dropped without a look. The one before the
        // aircraft must be a real space, since the search depends on it.
        QTest::newRow("separators need not be spaces") << QByteArray("Ivan#1 Spit:2") << QByteArray("Ivan")
                                                       << QByteArray("1") << QByteArray("Spit") << QByteArray("2");
        QTest::newRow("codes need not be digits") << QByteArray("Ivan x Spit y") << QByteArray("Ivan")
                                                  << QByteArray("x") << QByteArray("Spit") << QByteArray("y");
        // The line feed takes the action's place, so the 9 before it is dropped as a separator and
        // the aircraft shrinks to "Bf-10".
        QTest::newRow("line feed as the action") << QByteArray("Ivan 1 Bf-109\n") << QByteArray("Ivan")
                                                 << QByteArray("1") << QByteArray("Bf-10") << QByteArray("\n");
        // One extra byte shifts every field: the line feed is the action, the real action 0 is
        // dropped, the aircraft is empty, and the 9 of "109" becomes the coalition. parse_message
        // accepts this; decode_feed_text rejects texts with line breaks.
        QTest::newRow("full message and a line feed") << QByteArray("Ivan 1 Bf-109 0\n") << QByteArray("Ivan 1 Bf-1")
                                                      << QByteArray("9") << QByteArray("") << QByteArray("\n");
        QTest::newRow("third from the end is a space: no aircraft")
            << QByteArray("Ivan 1  0") << QByteArray("Ivan") << QByteArray("1") << QByteArray("") << QByteArray("0");
        // The nearest space lies inside "Bf 109", so the aircraft is "109", 'f' is the coalition,
        // 'B' is dropped and the name keeps its trailing space.
        QTest::newRow("last space not before the aircraft") << QByteArray("Ivan 1 Bf 109 0") << QByteArray("Ivan 1 ")
                                                            << QByteArray("f") << QByteArray("109") << QByteArray("0");
        QTest::newRow("space second: name empty")
            << QByteArray("1 a 1") << QByteArray("") << QByteArray("1") << QByteArray("a") << QByteArray("1");
        // The coalition is the second character and the 'x' before it is dropped as a separator,
        // which leaves nothing for the name.
        QTest::newRow("space third: name empty")
            << QByteArray("x1 Yak 0") << QByteArray("") << QByteArray("1") << QByteArray("Yak") << QByteArray("0");
        QTest::newRow("space fourth: name of one")
            << QByteArray("I 1 Yak 0") << QByteArray("I") << QByteArray("1") << QByteArray("Yak") << QByteArray("0");
        // Four characters are the least that decode: 'b' is the action, 'a' is dropped, the
        // aircraft is empty and '1' is the coalition.
        QTest::newRow("shortest: four characters")
            << QByteArray("1 ab") << QByteArray("") << QByteArray("1") << QByteArray("") << QByteArray("b");
    }
    void parse_message()
    {
        QFETCH(QByteArray, text);
        TPilotInfo info;
        QVERIFY(::parse_message(view(text), info));
        QTEST(bytes(info.name.view()), "name");
        QTEST(bytes(info.coalition.view()), "coalition");
        QTEST(bytes(info.aircraft.view()), "aircraft");
        QTEST(bytes(info.action.view()), "action");
    }

    // A text is refused when it has fewer than four characters, or when no space lies before its
    // last two characters with at least one character ahead of it for the coalition.
    void rejected_message_data()
    {
        QTest::addColumn<QByteArray>("text");

        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("one character") << QByteArray("1");
        QTest::newRow("three characters with a space") << QByteArray("1 1");
        QTest::newRow("three blanks") << QByteArray("   ");
        QTest::newRow("no space") << QByteArray("Ivan1Bf1090");
        // The only space is the dropped character before the action, so it cannot also mark where
        // the aircraft begins.
        QTest::newRow("spaces only in the last two") << QByteArray("Ivan1Bf 1");
        QTest::newRow("space only after the aircraft") << QByteArray("Ivan1Bf109 ");
        QTest::newRow("tabs are not spaces") << QByteArray("Ivan\t1\tBf109\t0");
        // A space at the very start leaves no character for the coalition.
        QTest::newRow("only space is the first character") << QByteArray(" Ivan1Bf1090");
        QTest::newRow("four characters, space first") << QByteArray(" abc");
        // A mission's one space sits just before the bracket, among the last two characters, so
        // this one cannot pass for a pilot.
        QTest::newRow("mission message") << QByteArray("Net\\dogfight.mis ]");
    }
    void rejected_message()
    {
        QFETCH(QByteArray, text);
        // Left over from an earlier message: a rejected one must not keep any of it.
        TPilotInfo info;
        // Checked as well, because the emptiness tested below means something only if this call
        // really filled the fields.
        QVERIFY(::parse_message("Somebody 1 Bf-109G6 0", info));

        QVERIFY(!::parse_message(view(text), info));
        QCOMPARE(bytes(info.name.view()), QByteArray());
        QCOMPARE(bytes(info.coalition.view()), QByteArray());
        QCOMPARE(bytes(info.aircraft.view()), QByteArray());
        QCOMPARE(bytes(info.action.view()), QByteArray());
    }

    // What one text is: a join only for action 1 (any other action is a leave), a mission, or
    // rejected with its line; a line break inside is something else written to the port.
    void what_a_text_is_decoded_as_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<FeedMessage::Kind>("kind");
        QTest::addColumn<QByteArray>("said"); // the pilot's name, the mission, or how the line begins
        QTest::newRow("action 1: a join")
            << QByteArray("Ivan 2 La-7 1") << FeedMessage::Kind::Join << QByteArray("Ivan");
        // The row name carries the action character, so each of the four rows can be told apart in
        // a failure.
        for (const char action : {'0', '2', '3', '9'})
            QTest::addRow("action %c: a leave", action)
                << QByteArray("Ivan 1 La-7 ") + action << FeedMessage::Kind::Leave << QByteArray("Ivan");
        QTest::newRow("a mission") << QByteArray("C:\\Net\\Kuban.mis ]") << FeedMessage::Kind::Mission
                                   << QByteArray("Kuban.mis");
        // The end of this request, "a 1 Yak 1", reads as a valid join whose name would be all the
        // text before it. The line break is what gives it away.
        QTest::newRow("a line feed inside")
            << QByteArray("GET / HTTP/1.1\nHost: a 1 Yak 1") << FeedMessage::Kind::Rejected
            << to_cp1251(u"Сообщение сервера с переводом строки не разобрано: "_s);
        // parse_message would drop the carriage return as the separator before the coalition and
        // find Ivan, so the check for line breaks has to come ahead of its result.
        QTest::newRow("a carriage return inside")
            << QByteArray("Ivan\r1 La-7 1") << FeedMessage::Kind::Rejected
            << to_cp1251(u"Сообщение сервера с переводом строки не разобрано: "_s);
        // The '3' stands where a code belongs but coalition_name knows 0 to 2, so the text is
        // rejected with the name and code quoted in its line.
        QTest::newRow("coalition 3") << QByteArray("Ivan 3 La-7 1") << FeedMessage::Kind::Rejected
                                     << to_cp1251(u"Неизвестный код коалиции в сообщении: \"Ivan 3\""_s);
    }
    void what_a_text_is_decoded_as()
    {
        QFETCH(QByteArray, text);
        QFETCH(FeedMessage::Kind, kind);
        QFETCH(QByteArray, said);
        FeedMessage message;
        // True is returned for rejected texts too; whether a text was refused shows in
        // message.kind, not in the result.
        QVERIFY(decode_feed_text(text, message));
        QCOMPARE(message.kind, kind);
        if (kind == FeedMessage::Kind::Join || kind == FeedMessage::Kind::Leave)
            QCOMPARE(bytes(message.pilot.name.view()), said);
        else if (kind == FeedMessage::Kind::Mission)
            QCOMPARE(message.text, said);
        else
            QVERIFY2(message.line.startsWith(from_cp1251(said)), qPrintable(message.line));
    }

    // A text of up to 64 KiB is decoded (a join, its name cut to the column's 32); a byte more
    // is refused without being read.
    void texts_up_to_64_kib_are_decoded_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("join");
        QTest::addColumn<QByteArray>("said"); // the name, or the refusal's line
        // The tail " 1 Yak 1" is 8 bytes, so 65,528 + 8 = 65,536, exactly the limit. One more 'n'
        // in the next row makes 65,537.
        QTest::newRow("65,536 bytes") << QByteArray(65'528, 'n') + " 1 Yak 1" << true << QByteArray(32, 'n');
        QTest::newRow("65,537 bytes") << QByteArray(65'529, 'n') + " 1 Yak 1" << false
                                      << to_cp1251(u"Сообщение сервера слишком длинное, не разобрано: 65537 байт"_s);
    }
    void texts_up_to_64_kib_are_decoded()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, join);
        FeedMessage message;
        QVERIFY(decode_feed_text(text, message));
        QCOMPARE(message.kind, join ? FeedMessage::Kind::Join : FeedMessage::Kind::Rejected);
        // For a refusal the whole line is compared, not just its beginning, so the byte count in
        // it is checked as well.
        QTEST(join ? bytes(message.pilot.name.view()) : to_cp1251(message.line), "said");
    }

    // The last two characters are dropped whatever they are, and the name is what follows the last
    // backslash in the rest. An empty name still counts as found; no backslash in the rest means
    // not found.
    void mission_name_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QByteArray>("name");

        QTest::newRow("ends with space and bracket")
            << QByteArray("Net\\dogfight.mis ]") << true << QByteArray("dogfight.mis");
        // Without the space, the two dropped characters are "s]", so the name loses its last
        // letter.
        QTest::newRow("any character before the bracket is dropped")
            << QByteArray("Net\\dogfight.mis]") << true << QByteArray("dogfight.mi");
        QTest::newRow("several backslashes: the last counts")
            << QByteArray("C:\\Games\\Missions\\Net\\Dogfight\\Kuban 43.mis ]") << true << QByteArray("Kuban 43.mis");
        QTest::newRow("cp1251 name") << QByteArray("Net\\") + to_cp1251(u"Курская дуга"_s) + " ]" << true
                                     << to_cp1251(u"Курская дуга"_s);
        QTest::newRow("nothing after the backslash") << QByteArray("Net\\ ]") << true << QByteArray("");
        QTest::newRow("backslash and two characters") << QByteArray("\\x]") << true << QByteArray("");
        // Dropping two characters takes the second backslash with the bracket; the first one
        // remains, with nothing after it.
        QTest::newRow("two backslashes and bracket") << QByteArray("\\\\]") << true << QByteArray("");
        // The only backslash goes with the bracket, so the rest, "dogfight", has none and no
        // mission is found.
        QTest::newRow("backslash only among the dropped two") << QByteArray("dogfight\\]") << false << QByteArray();
        QTest::newRow("no backslash") << QByteArray("dogfight.mis ]") << false << QByteArray();
        QTest::newRow("slash is not a backslash") << QByteArray("Net/dogfight.mis ]") << false << QByteArray();
        QTest::newRow("backslash and bracket") << QByteArray("\\]") << false << QByteArray();
        QTest::newRow("bracket only") << QByteArray("]") << false << QByteArray();
        QTest::newRow("empty") << QByteArray("") << false << QByteArray();
    }
    void mission_name()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, found);
        const std::optional<std::string_view> name = extract_mission_name(view(text));
        QCOMPARE(name.has_value(), found);
        // A missing name has nothing to read, so the value is taken only in rows that expect one.
        if (found)
            QTEST(bytes(*name), "name");
    }

    void coalition_name_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QByteArray>("name");

        // Written as a subtraction because 2147483648 does not fit in an int, so the plain literal
        // would have a wider type before the minus applied.
        QTest::newRow("int min") << int(-2147483647 - 1) << false << QByteArray();
        QTest::newRow("-1") << -1 << false << QByteArray();
        QTest::newRow("0 spectator") << 0 << true << QByteArray("spectator");
        QTest::newRow("1 red") << 1 << true << QByteArray("red");
        QTest::newRow("2 blue") << 2 << true << QByteArray("blue");
        QTest::newRow("3") << 3 << false << QByteArray();
        QTest::newRow("int max") << 2147483647 << false << QByteArray();
    }
    void coalition_name()
    {
        QFETCH(int, code);
        QFETCH(bool, known);
        const std::optional<std::string_view> name = ::coalition_name(code);
        QCOMPARE(name.has_value(), known);
        if (known)
            QTEST(bytes(*name), "name");
    }

    void describe_feed_text_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("max_chars");
        QTest::addColumn<QByteArray>("shown");

        // Four bytes, one for each letter in cp1251, the encoding in which the result is compared.
        const QByteArray bytes_word = "\xE1\xE0\xE9\xF2"; // "байт"
        QTest::newRow("plain") << QByteArray("Ivan 1 Yak-9 0") << 120 << QByteArray("\"Ivan 1 Yak-9 0\"");
        QTest::newRow("empty") << QByteArray("") << 120 << QByteArray("\"\"");
        QTest::newRow("named escapes") << QByteArray("a\rb\nc\td\"e\\f") << 120
                                       << QByteArray("\"a\\rb\\nc\\td\\\"e\\\\f\"");
        // The length 4 is passed because the first byte is zero; without it the constructor would
        // stop there and the text would be empty.
        QTest::newRow("other control bytes as hex")
            << QByteArray("\x00\x01\x1B\x1F", 4) << 120 << QByteArray("\"\\x00\\x01\\x1B\\x1F\"");
        // The literal is broken up because a hex escape takes every hex digit that follows:
        // "\x7Fb" would swallow the 'b', and "\x98c" the 'c'.
        QTest::newRow("DEL and 0x98 as hex") << QByteArray("a\x7F"
                                                           "b\x98"
                                                           "c")
                                             << 120 << QByteArray("\"a\\x7Fb\\x98c\"");
        // 0x97 and 0x99, the neighbours of 0x98, pass through unchanged, so the escape applies to
        // that one byte and not to a range around it.
        QTest::newRow("space and cp1251 letters kept") << QByteArray(" ") + to_cp1251(u"Ёж"_s) + "\x97\x99\xFF" << 120
                                                       << QByteArray("\" ") + to_cp1251(u"Ёж"_s) + "\x97\x99\xFF\"";
        QTest::newRow("exactly max_chars: no note") << QByteArray(120, 'a') << 120 << '"' + QByteArray(120, 'a') + '"';
        QTest::newRow("one past max_chars")
            << QByteArray(121, 'a') << 120 << '"' + QByteArray(120, 'a') + "\"... (121 " + bytes_word + ")";
        // The limit counts bytes of the text, not characters written: three line feeds fill it
        // although they take six characters on the line. The note gives the full length, 5.
        QTest::newRow("escapes count as one character")
            << QByteArray("\n\n\n\n\n") << 3 << "\"\\n\\n\\n\"... (5 " + bytes_word + ")";
        // With a limit of 0 the quotes and the note remain, so the length is still told.
        QTest::newRow("nothing shown") << QByteArray("abc") << 0 << "\"\"... (3 " + bytes_word + ")";
        QTest::newRow("long text, count in full")
            << QByteArray(10000, 'x') << 4 << "\"xxxx\"... (10000 " + bytes_word + ")";
    }
    void describe_feed_text()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, max_chars);
        QFETCH(QByteArray, shown);
        QCOMPARE(bytes(::describe_feed_text(view(text), std::size_t(max_chars))), shown);
    }
};

QTEST_GUILESS_MAIN(TestPilotInfo)
#include "test_pilot_info.moc"
