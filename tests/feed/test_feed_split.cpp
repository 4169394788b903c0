// Reads that TCP joined: split again only where every piece is a whole message, and kept
// whole otherwise.
#include "feed/feed_split.h"
#include "text/cp1251.h"

#include <QtTest>

using namespace qvt;
using namespace Qt::StringLiterals;

// Both tests are tables of joined texts and the pieces expected from split_feed_text; put end to
// end, the pieces give back the input. A cut falls right after a pilot message's closing digit or
// a mission's closing " ]", with no separator between the messages. When one piece would not be a
// message, the expected result is the whole text as a single piece, not just the part that could
// be read.
class TestFeedSplit : public QObject {
    Q_OBJECT

private slots:
    void joined_texts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("pieces");
        const QByteArray mission = "C:\\Games\\Net\\dogfight\\Crimea.mis ]";
        QTest::newRow("pilot + pilot") << to_cp1251(u"Сокол-7 1 Yak-1b 1Дед Мороз-10 2 La-5 1"_s)
                                       << QList<QByteArray>{to_cp1251(u"Сокол-7 1 Yak-1b 1"_s),
                                                            to_cp1251(u"Дед Мороз-10 2 La-5 1"_s)};
        QTest::newRow("pilot + mission") << "A 1 Yak-9 1" + mission << QList<QByteArray>{"A 1 Yak-9 1", mission};
        QTest::newRow("mission + pilot") << mission + "A 1 Yak-9 0" << QList<QByteArray>{mission, "A 1 Yak-9 0"};
        QTest::newRow("three leaves") << QByteArray("A 0 I-16 0B 0 I-16 0C 1 I-153 0")
                                      << QList<QByteArray>{"A 0 I-16 0", "B 0 I-16 0", "C 1 I-153 0"};
        // The first name itself ends in digits, "Red Baron 12". The cut belongs after the "1" that
        // closes "Yak-3 1" and touches "Pilot_5", not after any digit of the name.
        QTest::newRow("a name whose digits look like a boundary")
            << QByteArray("Red Baron 12 1 Yak-3 1Pilot_5 2 La-5FN 1")
            << QList<QByteArray>{"Red Baron 12 1 Yak-3 1", "Pilot_5 2 La-5FN 1"};
        QTest::newRow("a name with a backslash") << QByteArray("JG52\\Erich 1 Bf-109G6 1Lucky 2 Yak-3 0")
                                                 << QList<QByteArray>{"JG52\\Erich 1 Bf-109G6 1", "Lucky 2 Yak-3 0"};
        QTest::newRow("a name with a backslash, then a mission")
            << "JG52\\Erich 1 Bf-109G6 1" + mission << QList<QByteArray>{"JG52\\Erich 1 Bf-109G6 1", mission};
        // "C:\Ops 2 Air 1" has the shape of a pilot message, but a cut after it would tear the
        // path apart. The one cut is after "Yak-9 1"; everything from the drive letter to " ]" is
        // one mission.
        QTest::newRow("a pilot, then a path that looks like a pilot")
            << QByteArray("A 1 Yak-9 1C:\\Ops 2 Air 1Kuban\\x.mis ]")
            << QList<QByteArray>{"A 1 Yak-9 1", "C:\\Ops 2 Air 1Kuban\\x.mis ]"};
        // Kept whole: a single message, or a boundary that is not certain.
        QTest::newRow("one pilot") << QByteArray("Sokol 1 Yak-9 1") << QList<QByteArray>{"Sokol 1 Yak-9 1"};
        // A cut before "Squad" would leave "Ace 2000 1 1", where the last digit of 2000 would have
        // to serve as the coalition. The text stays one pilot with a long name.
        QTest::newRow("a name that merely contains digits")
            << QByteArray("Ace 2000 1 1Squad 1 Yak-9 1") << QList<QByteArray>{"Ace 2000 1 1Squad 1 Yak-9 1"};
        QTest::newRow("a digit glued to a name")
            << QByteArray("Pilot1X 1 Yak 1") << QList<QByteArray>{"Pilot1X 1 Yak 1"};
        // The rest after the possible cut, "B 2 La", has no closing action digit, so the good
        // first message is not split off either.
        QTest::newRow("a piece that is no message")
            << QByteArray("A 1 Yak-9 1B 2 La") << QList<QByteArray>{"A 1 Yak-9 1B 2 La"};
        QTest::newRow("a bracket inside a mission path")
            << QByteArray("C:\\[RU]Kuban\\x.mis ]") << QList<QByteArray>{"C:\\[RU]Kuban\\x.mis ]"};
        QTest::newRow("a path that looks like a pilot")
            << QByteArray("C:\\Ops 2 Air 1Kuban\\x.mis ]") << QList<QByteArray>{"C:\\Ops 2 Air 1Kuban\\x.mis ]"};
        QTest::newRow("a line break after the first")
            << QByteArray("A 1 Yak-9 1\nB 2 La-5 1") << QList<QByteArray>{"A 1 Yak-9 1\nB 2 La-5 1"};
        // The hex escape ends at the '-', so the byte is 0x01 followed by "-5".
        QTest::newRow("a control byte in the second")
            << QByteArray("A 1 Yak-9 1B 2 La\x01-5 1") << QList<QByteArray>{"A 1 Yak-9 1B 2 La\x01-5 1"};
        QTest::newRow("a first piece whose coalition is no digit: one pilot's name")
            << QByteArray("Ivan x La-7 1Petr 1 Yak 1") << QList<QByteArray>{"Ivan x La-7 1Petr 1 Yak 1"};
        // An empty read gives one empty piece, not an empty list.
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>{QByteArray()};
    }
    void joined_texts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, pieces);
        QList<QByteArray> got;
        for (const QByteArrayView piece : split_feed_text(text))
            got << piece.toByteArray();
        QCOMPARE(got, pieces);
    }

    // A burst written back to back splits whole; one bad piece at its end keeps it all whole.
    void a_long_burst_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<qsizetype>("pieces");
        QTest::newRow("all whole") << QByteArray() << qsizetype(200);
        QTest::newRow("a mission at the end") << QByteArray("C:\\Net\\Kuban.mis ]") << qsizetype(201);
        // The stray "x" follows the last message's digit, so all 200 good messages before it come
        // back as one piece.
        QTest::newRow("a broken last piece") << QByteArray("x") << qsizetype(1);
    }
    void a_long_burst()
    {
        QFETCH(QByteArray, tail);
        QFETCH(qsizetype, pieces);
        QByteArray text;
        // Nothing is put between messages: the text runs "Pilot-0 1 Yak-9 1Pilot-1 1 Yak-9 1" and
        // so on.
        for (int i = 0; i < 200; ++i)
            text += "Pilot-" + QByteArray::number(i) + " 1 Yak-9 1";
        QCOMPARE(split_feed_text(text + tail).size(), pieces);
    }
};

QTEST_GUILESS_MAIN(TestFeedSplit)
#include "test_feed_split.moc"
