// The feed simulator: script lines to the exact bytes a game server sends, the recorder's
// lines back to the same bytes, generated sessions that a server could really produce, and
// sends that reach the receiver as separate reads.
#include "text/cp1251.h"
#include "tools/feed_generator.h"
#include "tools/feed_recorder.h"
#include "tools/feed_script.h"
#include "tools/feed_sender.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

// Keeps only the bytes of the message steps, in order, and drops the pauses. A recording can then
// be compared by what was sent, without regard to when.
QList<QByteArray> messages_of(const QList<FeedStep> &steps)
{
    QList<QByteArray> messages;
    for (const FeedStep &step : steps)
        if (step.kind == FeedStep::Message)
            messages += step.bytes;
    return messages;
}

// Builds one 256-byte message that holds each byte value once, in rising order. It starts with
// 0x00, which a QByteArray carries like any other byte because it stores its own length.
QByteArray all_bytes()
{
    QByteArray bytes;
    // The counter is an int because it has to reach 256 for the loop to end; an eight-bit one
    // would wrap to 0 after 255.
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

// What a receiver like the program sees: one entry per read, until the sender closes.
struct Receiver {
    QTcpServer server;
    // An entry stands for one read, not one message: two sends that arrive before the same read
    // end up joined in a single entry.
    QList<QByteArray> reads;
    bool closed = false;

    // A receiver that dawdles before each read takes in whatever has piled up by then.
    explicit Receiver(int read_delay_ms = 0)
    {
        // With no port given the system picks a free one, so callers must ask serverPort() after
        // construction.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this, read_delay_ms] {
            QTcpSocket *socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, read_delay_ms] {
                // The sleep blocks the thread that runs the receiver's event loop, so no other
                // readyRead is handled meanwhile and bytes sent during it can join the same read.
                // The default delay of 0 reads at once.
                QThread::msleep(read_delay_ms);
                reads += socket->readAll();
            });
            // Tests wait for this flag before they look at reads, since it is set once the
            // sender's side has gone.
            QObject::connect(socket, &QTcpSocket::disconnected, [this] { closed = true; });
        });
    }
};

} // namespace

// Qt Test runs the private slots in turn. A slot whose name ends in _data fills a table first, and
// the slot of the same name without the ending then runs once per row, taking its columns with
// QFETCH. Column names and types must therefore agree between the two.
class TestFeedScript : public QObject {
    Q_OBJECT
private slots:
    void line_to_bytes_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("latin pilot") << QByteArray("Ivan 1 Yak-9 1") << QByteArray("Ivan 1 Yak-9 1");
        // The script side is UTF-8 and the expected side cp1251, so Л takes two bytes in the line
        // and one in the message.
        QTest::newRow("cyrillic in cp1251")
            << QByteArray("Лёха №1 2 Bf-109G6 0") << to_cp1251(u"Лёха №1 2 Bf-109G6 0"_s);
        // Each doubled backslash becomes one. The expected value is put together from two parts
        // because only the Cyrillic one needs converting.
        QTest::newRow("mission path with doubled backslashes")
            << QByteArray(R"(C:\\Games\\Net\\dogfight\\Крым.mis ])")
            << QByteArray(R"(C:\Games\Net\dogfight\)") + to_cp1251(u"Крым.mis ]"_s);
        QTest::newRow("control escapes") << QByteArray(R"(a\r\n\tb)") << QByteArray("a\r\n\tb");
        QTest::newRow("raw bytes in either case") << QByteArray(R"(\x00\xff\xAb)") << QByteArray::fromHex("00ffab");
        // No cp1251 character stands at 0x98, so this byte cannot come out of converting text. It
        // has to be put in between the two converted letters without shifting either of them.
        QTest::newRow("raw byte between cyrillic keeps its place")
            << QByteArray(R"(Я\x98я)") << to_cp1251(u"Я"_s) + "\x98" + to_cp1251(u"я"_s);
        // Escapes are read from left to right and a used-up backslash starts nothing new. The ten
        // characters split into two backslash pairs, a plain n, one more pair and a plain x41,
        // which gives seven bytes. Replacing the escapes one kind after another would turn the n
        // or the x41 into a control byte or a letter.
        QTest::newRow("escape right after an escaped backslash")
            << QByteArray(R"(\\\\n\\x41)") << QByteArray(R"(\\n\x41)");
        QTest::newRow("leading and trailing blanks kept")
            << QByteArray("  Ivan 1 I-16 0 ") << QByteArray("  Ivan 1 I-16 0 ");
        // Whether a line is a comment is decided on the line as written, before its escapes are
        // resolved. This one starts with a backslash, so the # it yields is plain message text.
        QTest::newRow("escaped hash is a message")
            << QByteArray(R"(\x23 not a comment)") << QByteArray("# not a comment");
        QTest::newRow("escaped at sign is a message") << QByteArray(R"(\x40sleep 5)") << QByteArray("@sleep 5");
        // The CR here belongs to the line end and is dropped. One written as an escape is content
        // and stays, as in the control escapes row.
        QTest::newRow("CRLF file") << QByteArray("Ivan 1 I-16 0\r\n") << QByteArray("Ivan 1 I-16 0");
        QTest::newRow("UTF-8 BOM skipped") << QByteArray("\xEF\xBB\xBFIvan 1 I-16 0") << QByteArray("Ivan 1 I-16 0");
    }
    void line_to_bytes()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, bytes);
        const FeedScript script = FeedScript::parse(line);
        // Checked before the steps, so that a rejected line shows the parser's own message and not
        // just a difference between two lists.
        QVERIFY2(script.ok(), qPrintable(script.error()));
        // The whole list is compared, so the line must give exactly one step; a line end must not
        // add an empty message after it.
        QCOMPARE(script.steps(), QList<FeedStep>{FeedStep::message(bytes)});
    }

    void script_steps()
    {
        // Nine lines give five steps. The comments and the blank lines give none, an indented #
        // still starts a comment, and a directive may have tabs or blanks around its parts. A
        // sleep of 0 remains a step of its own, and the last line counts although no newline ends
        // it.
        const FeedScript script = FeedScript::parse("# a session\n"
                                                    "\n"
                                                    "   \t\n"
                                                    "@sleep 700\n"
                                                    "C:\\\\Crimea.mis ]\n"
                                                    "  # indented comment\n"
                                                    "\t@sleep\t0  \n"
                                                    "Ivan 1 Yak-9 1\n"
                                                    "@sleep 1500");
        QVERIFY2(script.ok(), qPrintable(script.error()));
        const QList<FeedStep> expected = {FeedStep::pause(700), FeedStep::message("C:\\Crimea.mis ]"),
                                          FeedStep::pause(0), FeedStep::message("Ivan 1 Yak-9 1"),
                                          FeedStep::pause(1500)};
        QCOMPARE(script.steps(), expected);
    }

    void script_error_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("mentions");

        QTest::newRow("mission path with single backslashes")
            << QByteArray("# mission\n\nC:\\Games\\Crimea.mis ]") << 3 << "\\G";
        QTest::newRow("unknown escape") << QByteArray("Ivan 1 I-16 1\n\\q") << 2 << "\\q";
        QTest::newRow("backslash ending the line") << QByteArray("C:\\") << 1 << "lone backslash";
        QTest::newRow("\\x with one digit") << QByteArray("a\\x4") << 1 << "two hex digits";
        QTest::newRow("\\x with no hex") << QByteArray("a\\xg1") << 1 << "two hex digits";
        // The text is valid UTF-8 but has no cp1251 byte, so the parser must refuse it instead of
        // sending a substitute. The error has to quote the character itself.
        QTest::newRow("character cp1251 lacks") << QByteArray("ok\nPilot 中 1 I-16 1") << 2 << "中";
        // This character takes two UTF-16 units in a QString. The error must quote both, or the
        // search for it would fail.
        QTest::newRow("emoji cp1251 lacks") << QByteArray("Pilot 😀 1 I-16 1") << 1 << "😀";
        // The bytes 0xff and 0xfe never occur in UTF-8, so this line cannot be decoded at all.
        QTest::newRow("not UTF-8") << QByteArray("ok\n\xff\xfe") << 2 << "UTF-8";
        QTest::newRow("sleep without time") << QByteArray("@sleep") << 1 << "@sleep";
        QTest::newRow("negative sleep") << QByteArray("@sleep -5") << 1 << "@sleep";
        QTest::newRow("sleep with two times") << QByteArray("@sleep 5 6") << 1 << "@sleep";
        QTest::newRow("unknown directive") << QByteArray("@pause 5") << 1 << "@pause";
        QTest::newRow("CRLF lines still counted") << QByteArray("a\r\nb\r\n\\q\r\n") << 3 << "\\q";
    }
    void script_error()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, line);
        QFETCH(QString, mentions);
        const FeedScript parsed = FeedScript::parse(script);
        QVERIFY(!parsed.ok());
        QCOMPARE(parsed.error_line(), line);
        QVERIFY2(parsed.error().contains(mentions), qPrintable(parsed.error()));
        QVERIFY(parsed.steps().isEmpty()); // half a script must not be played
    }

    // Recordings are read by people too: text stays text, and only what would be lost or
    // misread is escaped.
    void recorded_line_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("line");

        QTest::newRow("cyrillic stays readable") << to_cp1251(u"Лёха №1 1 Як-9 1"_s) << "Лёха №1 1 Як-9 1";
        QTest::newRow("backslashes doubled") << QByteArray(R"(C:\Games\Crimea.mis ])") << R"(C:\\Games\\Crimea.mis ])";
        // The NUL is added as an array of its own, and the length 4 covers the bytes before it.
        // The expected line has its hex digits in capitals, though the parser takes either case.
        QTest::newRow("control bytes") << QByteArray("\r\n\t\x1b", 4) + QByteArray(1, '\0') << R"(\r\n\t\x1B\x00)";
        QTest::newRow("0x98 has no letter") << QByteArray("a\x98") << R"(a\x98)";
        // In cp1251 0xA0 is the no-break space, which a reader could not tell from a plain blank.
        // The z ends the C++ hex escape; a letter from a to f there would become part of it.
        QTest::newRow("no-break space") << QByteArray("a\xA0z") << R"(a\xA0z)";
        // The escape takes exactly two digits, so the 1 of the name after 23 stays text. The
        // parser must stop at two as well, or this line would not come back as #1.
        QTest::newRow("leading hash") << QByteArray("#1 1 I-16 1") << R"(\x231 1 I-16 1)";
        QTest::newRow("leading at sign") << QByteArray("@sleep 5") << R"(\x40sleep 5)";
        // Only the outermost blank on each side is escaped, and that one protects the blank next
        // to it. It also keeps a message such as blank, # and text from being taken for an
        // indented comment.
        QTest::newRow("blanks at both ends") << QByteArray("  a  ") << R"(\x20 a \x20)";
        // This blank is first and last at once and must still be escaped only once.
        QTest::newRow("single blank") << QByteArray(" ") << R"(\x20)";
    }
    void recorded_line()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, line);
        QCOMPARE(FeedScript::message_line(message), line);
        // message_line gives a QString while parse takes the bytes of a script file, hence the
        // step through UTF-8. The row is thus checked both ways: message to line, and line back to
        // message.
        const FeedScript script = FeedScript::parse(line.toUtf8());
        QCOMPARE(script.steps(), QList<FeedStep>{FeedStep::message(message)});
    }

    // Where a byte sits matters (first and last are treated apart), so each byte goes at the start,
    // in the middle and at the end, besides all of them in one message.
    void every_byte_round_trips()
    {
        // Together with the loop this makes 1026 messages: these two, and four for each of the 256
        // byte values.
        QList<QByteArray> messages = {all_bytes(), to_cp1251(u"Жора из Ярославля 2 Fw-190A5 1"_s)};
        for (int b = 0; b < 256; ++b) {
            // The fill constructor gives an array of length one for 0 too, where a C string would
            // end up empty.
            const QByteArray byte(1, char(b));
            messages += {byte, byte + "x", "x" + byte + "x", "x" + byte};
        }
        for (const QByteArray &message : std::as_const(messages)) {
            const QString line = FeedScript::message_line(message);
            // A bare line break in the output would cut the message in two when the recording is
            // read back.
            QVERIFY2(!line.contains(u'\n') && !line.contains(u'\r'), qPrintable(line));
            // The newline is added as in a file, which tests the last byte of the message. If x
            // and CR were written unescaped, the CR would merge with this newline into a CRLF and
            // be lost.
            const FeedScript script = FeedScript::parse(line.toUtf8() + "\n");
            QVERIFY2(script.ok(), qPrintable(line + ": " + script.error()));
            QCOMPARE(script.steps(), QList<FeedStep>{FeedStep::message(message)});
        }
    }

    // The gap in these rows is 50 ms. Before a following message the wait is the larger of the
    // summed sleeps and the gap, so 100 and 200 give 300, not 350, while a sleep of 10 gives 50.
    // At the end of the script the hold is added to the sleeps instead: 100 and 1000 give 1100.
    void pauses_add_up_data()
    {
        QTest::addColumn<QList<int>>("sleeps"); // the @sleep steps at the sender's place
        QTest::addColumn<bool>("message_next"); // a message follows them; else the script ends
        QTest::addColumn<bool>("any_sent");
        QTest::addColumn<int>("hold_ms");
        QTest::addColumn<int>("wait");

        const int longest = std::numeric_limits<int>::max();
        QTest::newRow("sleeps add up") << QList<int>{100, 200} << true << true << 0 << 300;
        QTest::newRow("the gap outlasts a shorter sleep") << QList<int>{10} << true << true << 0 << 50;
        // The gap separates two messages, so with nothing sent so far only the sleep of 10 counts.
        QTest::newRow("no gap before the first message") << QList<int>{10} << true << false << 0 << 10;
        QTest::newRow("hold after the last sleep") << QList<int>{100} << false << true << 1000 << 1100;
        // The true sum does not fit in an int, so the wait has to stop at the largest one. Wrapped
        // to 32 bits it would be -2.
        QTest::newRow("two longest sleeps") << QList<int>{longest, longest} << true << true << 0 << longest;
        // Five times 1073741823 is 5368709115. Wrapped to 32 bits that is 1073741819, still
        // positive and believable, so looking for a negative result would not catch the overflow;
        // the sum has to be capped.
        QTest::newRow("many sleeps past the longest wait")
            << QList<int>(5, longest / 2) << true << true << 0 << longest;
        // The cap has to cover the hold as well, not only the sleeps.
        QTest::newRow("longest sleep and a hold") << QList<int>{longest} << false << true << longest << longest;
    }
    void pauses_add_up()
    {
        QFETCH(QList<int>, sleeps);
        QFETCH(bool, message_next);
        QFETCH(bool, any_sent);
        QFETCH(int, hold_ms);

        QList<FeedStep> steps = {FeedStep::message("before")};
        for (int ms : sleeps)
            steps += FeedStep::pause(ms);
        if (message_next)
            steps += FeedStep::message("after");
        FeedTiming timing;
        timing.gap_ms = 50;
        timing.hold_ms = hold_ms;
        // The sender stands just behind the message at index 0, where the sleeps begin.
        qsizetype next = 1;
        QTEST(FeedSender::wait_at(steps, &next, timing, any_sent), "wait");
        // wait_at also moves next past the sleeps it summed, so this must follow the call. Two
        // sleeps leave it at 3, which is the following message or the end of the list.
        QCOMPARE(next, 1 + sleeps.size());
    }

    void generator_repeats_per_seed()
    {
        // A new generator is built for each call, so that nothing left over from one session can
        // affect the next and the seed alone decides the outcome.
        const auto session = [](quint32 seed) { return FeedGenerator(12, seed).session("m", 200); };
        QCOMPARE(session(42), session(42));
        QVERIFY(session(42) != session(43));
    }

    void generated_session_data()
    {
        QTest::addColumn<int>("pilots");
        QTest::addColumn<int>("events");
        QTest::addColumn<QString>("mission");

        QTest::newRow("no events") << 5 << 0 << "Crimea.mis";
        QTest::newRow("a lone pilot") << 1 << 200 << "Crimea.mis";
        QTest::newRow("a busy server") << 8 << 400 << "Крым.mis";
        QTest::newRow("more pilots than made-up names") << 100 << 1500 << "Kuban.mis";
    }

    // The session has to be one a server could send: nobody leaves who isn't there, a switch
    // changes something, a leave names the seat being left, and at the end the server is empty.
    void generated_session()
    {
        QFETCH(int, pilots);
        QFETCH(int, events);
        QFETCH(QString, mission);
        const QList<QByteArray> messages = FeedGenerator(pilots, 7).session(mission, events);

        // value(0) gives an empty array for an empty list, so a generator that returns nothing
        // fails here with a readable comparison instead of an out-of-range access.
        QCOMPARE(messages.value(0), "C:\\Games\\Net\\dogfight\\" + to_cp1251(mission) + " ]");
        // The mission line comes on top of the events. Up to one more message per pilot is
        // allowed, which is enough for everybody still online at the end to leave. The lower bound
        // also makes the sliced(1) below valid.
        QVERIFY(messages.size() >= 1 + events && messages.size() <= 1 + events + pilots);

        // A name may contain blanks, the three fields after it may not. The greedy first group
        // therefore takes all that stands before the last three fields: in Жора из Ярославля 2
        // Fw-190A5 1 the name is the first three words.
        static const QRegularExpression shape(R"(^(.+) ([012]) (\S{1,10}) ([01])$)");
        QHash<QString, QString> seats; // name -> "coalition aircraft" of those online
        QSet<QString> names;
        int joins = 0, switches = 0, leaves = 0, onlookers = 0, cyrillic = 0, spaced = 0;
        for (const QByteArray &message : messages.sliced(1)) {
            const QString text = from_cp1251(message);
            const QRegularExpressionMatch match = shape.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            const QString name = match.captured(1);
            const QString seat = match.captured(2) + ' ' + match.captured(3);
            // The limit of 32 is counted in cp1251 bytes, as sent. In UTF-8 a Cyrillic name would
            // measure twice as long.
            QVERIFY2(to_cp1251(name).size() <= 32, qPrintable(text));
            names += name;
            if (match.captured(4) == "1") {
                // Joins and switches both end in 1. Only whether the name is already online tells
                // them apart.
                if (seats.contains(name)) {
                    QVERIFY2(seats[name] != seat, qPrintable("switch to the same seat: " + text));
                    ++switches;
                } else {
                    ++joins;
                }
                seats[name] = seat;
            } else {
                // For a name that is not online, value gives an empty string, which never equals a
                // seat since a seat has at least a digit and a blank. One check thus covers
                // leaving while absent and leaving the wrong seat.
                QVERIFY2(seats.value(name) == seat, qPrintable("leaves a seat not held: " + text));
                seats.remove(name);
                ++leaves;
            }
            onlookers += match.captured(2) == "0";
            // Ё and ё lie outside the range from А to я in Unicode, so they are listed separately.
            cyrillic += name.contains(QRegularExpression("[А-яЁё]"));
            spaced += name.contains(' ');
        }
        QVERIFY2(seats.isEmpty(), qPrintable(seats.keys().join(", ") + " never left"));
        QVERIFY(names.size() <= pilots);
        if (events >= 400) { // long enough that every kind of event must turn up
            // The final emptying of the server takes at most one leave per pilot. More leaves than
            // pilots, at least 9 for 8 of them, proves that somebody left during the session too.
            QVERIFY(joins > 0 && switches > 0 && leaves > pilots);
            QVERIFY(onlookers > 0 && cyrillic > 0 && spaced > 0);
        }
    }

    void sends_arrive_as_reads_data()
    {
        QTest::addColumn<bool>("burst");
        QTest::addColumn<QList<QByteArray>>("reads");

        const QList<QByteArray> messages = {"C:\\Crimea.mis ]", to_cp1251(u"Сокол 1 Yak-9 1"_s),
                                            "Hartmann 2 Bf-109G6 1", to_cp1251(u"Сокол 1 Yak-9 0"_s)};
        QTest::newRow("gap keeps them apart") << false << messages;
        // The expected single read is all four messages run together with nothing between them.
        QTest::newRow("burst merges them") << true << QList<QByteArray>{messages.join()};
    }

    // The sender runs on a thread of its own and the receiver reads slowly, as a busy program
    // would: only the gap can then keep the messages from running together.
    void sends_arrive_as_reads()
    {
        QFETCH(bool, burst);
        QFETCH(QList<QByteArray>, reads);
        // Each read is held up by 20 ms, far less than the sender's gap of 1000 ms. With the gap
        // on, a message is therefore taken in well before the next one is sent.
        Receiver receiver(20);
        const quint16 port = receiver.server.serverPort();
        // A pause mid-script must not be taken for the end of the messages.
        const QList<FeedStep> steps = {FeedStep::message("C:\\Crimea.mis ]"),
                                       FeedStep::message(to_cp1251(u"Сокол 1 Yak-9 1"_s)), FeedStep::pause(20),
                                       FeedStep::message("Hartmann 2 Bf-109G6 1"),
                                       FeedStep::message(to_cp1251(u"Сокол 1 Yak-9 0"_s))};
        bool ok = false;
        // The sender is created inside the thread's function, so it belongs to that thread and
        // needs the event loop there. The function captures the test's locals by reference, so
        // they have to live until the thread is done.
        std::unique_ptr<QThread> server(QThread::create([&] {
            QEventLoop loop;
            FeedSender sender(steps, FeedTiming{1000, burst, 0});
            QObject::connect(&sender, &FeedSender::finished, [&](bool success) {
                ok = success;
                loop.quit();
            });
            sender.start("127.0.0.1", port);
            loop.exec();
        }));
        server->start();

        // qWaitFor keeps this thread's events running, without which the receiver would read
        // nothing. Both conditions are needed: a finished thread means ok has its final value, and
        // a closed connection means the receiver has seen the end. The gaps alone take about 3 s
        // of the 20 s allowed.
        QVERIFY(QTest::qWaitFor([&] { return server->isFinished() && receiver.closed; }, 20000));
        QVERIFY(ok);
        QCOMPARE(receiver.reads, reads);
    }

    void sender_failure_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("mentions");

        QTest::newRow("nobody listens") << false << "refused";
        QTest::newRow("receiver hangs up midway") << true << "after 1 of 3 messages";
    }
    void sender_failure()
    {
        QFETCH(bool, listening);
        QFETCH(QString, mentions);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        // Listening first and closing again yields a port number that was free a moment ago, so a
        // connection to it is refused.
        if (!listening)
            server.close();
        connect(&server, &QTcpServer::newConnection, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            // The receiver hangs up at its first read. The gap of 1000 ms leaves the sender time
            // to notice before message two, which is why the error counts 1 of 3.
            connect(socket, &QTcpSocket::readyRead, socket, &QTcpSocket::close);
        });

        FeedSender sender({FeedStep::message("a"), FeedStep::message("b"), FeedStep::message("c")},
                          FeedTiming{1000, false, 0});
        // Empty means that finished has not come yet, which a plain false could not be told from a
        // reported failure.
        std::optional<bool> ok;
        QString error;
        connect(&sender, &FeedSender::finished, [&](bool success, const QString &why) {
            ok = success;
            error = why;
        });
        sender.start("127.0.0.1", port);
        QVERIFY(QTest::qWaitFor([&] { return ok.has_value(); }, 10000));
        QVERIFY(!*ok);
        QVERIFY2(error.contains(mentions, Qt::CaseInsensitive), qPrintable(error));
    }

    // A real session caught by the recorder and played back has to send the very same bytes,
    // however odd they are.
    void record_then_play_sends_same_bytes()
    {
        // These messages exercise what a recording has to escape: backslashes, Cyrillic, each byte
        // value, a leading # and a trailing blank.
        const QList<QByteArray> messages = {R"(C:\Games\Net\dogfight\Crimea.mis ])",
                                            to_cp1251(u"Жора из Ярославля 2 Fw-190A5 1"_s), all_bytes(),
                                            "#not a comment ", to_cp1251(u"Жора из Ярославля 2 Fw-190A5 0"_s)};
        QList<FeedStep> steps;
        for (const QByteArray &message : messages)
            steps += FeedStep::message(message);

        QBuffer script;
        script.open(QIODevice::WriteOnly);
        FeedRecorder recorder(&script);
        QString error;
        // Port 0 lets the system choose; the sender gets the real number from recorder.port().
        QVERIFY2(recorder.listen(0, &error), qPrintable(error));
        bool recorded = false;
        connect(&recorder, &FeedRecorder::finished, [&] { recorded = true; });
        FeedSender sender(steps, FeedTiming{50, false, 0});
        sender.start("127.0.0.1", recorder.port());
        QVERIFY(QTest::qWaitFor([&] { return recorded; }, 10000));

        const FeedScript recording = FeedScript::parse(script.data());
        QVERIFY2(recording.ok(), qPrintable(recording.error()));
        // Only the messages are compared, because the time between them depends on the machine.
        QCOMPARE(messages_of(recording.steps()), messages);

        Receiver receiver;
        // The replay uses the default timing. The reads below must match message by message, so
        // its gap has to be long enough to keep them apart.
        FeedSender replay(recording.steps(), FeedTiming{});
        replay.start("127.0.0.1", receiver.server.serverPort());
        QVERIFY(QTest::qWaitFor([&] { return receiver.closed; }, 10000));
        QCOMPARE(receiver.reads, messages);
    }
};

// Sockets, timers and event loops need an application object, but no windows are involved, so the
// version without a GUI is enough.
QTEST_GUILESS_MAIN(TestFeedScript)
#include "test_feed_script.moc"
