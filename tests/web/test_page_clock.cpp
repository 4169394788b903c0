// The page's one clock: which [web] time_zone values name a zone, how a moment is written in
// it, and how the database's wall-clock times move into it whatever that server's own zone.
#include "web/page/page_clock.h"

#include <QtTest>

using namespace qvt;

// Drives PageClock through tables of rows: Qt Test runs a slot once for each row added by the slot
// of the same name ending in _data, and QFETCH reads that row's columns by name. The first two
// pairs pass settings to from_setting, which gives a clock or nothing. The last two take a default
// PageClock, three hours east of UTC, and check the times and day starts it works out for a
// database server whose clock may differ. No state is kept between slots.
class TestPageClock : public QObject {
    Q_OBJECT

private slots:
    void moments_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("label");

        const QDateTime winter(QDate(2024, 1, 15), QTime(21, 30), Qt::UTC);
        const QDateTime summer(QDate(2024, 7, 15), QTime(21, 30), Qt::UTC);
        // An unset setting gives the default clock: 21:30 UTC in July becomes 00:30 the next day,
        // with no summer hour added.
        QTest::newRow("default: the log's UTC+3, no summer time")
            << QByteArray() << summer << QByteArray("2024-07-16T00:30:00+03:00") << QString("UTC+03:00");
        QTest::newRow("UTC") << QByteArray("UTC") << winter << QByteArray("2024-01-15T21:30:00+00:00")
                             << QString("UTC+00:00");
        QTest::newRow("half an hour east")
            << QByteArray("+05:30") << winter << QByteArray("2024-01-16T03:00:00+05:30") << QString("UTC+05:30");
        QTest::newRow("west, the day before")
            << QByteArray("-05:00") << QDateTime(QDate(2024, 1, 1), QTime(2, 0), Qt::UTC)
            << QByteArray("2023-12-31T21:00:00-05:00") << QString("UTC-05:00");
        QTest::newRow("hours alone, spaces around")
            << QByteArray(" +3 ") << winter << QByteArray("2024-01-16T00:30:00+03:00") << QString("UTC+03:00");
        // The empty label tells moments() that this is a named zone, whose label is checked only
        // by how it begins.
        QTest::newRow("a named zone in winter")
            << QByteArray("Europe/Berlin") << winter << QByteArray("2024-01-15T22:30:00+01:00") << QString();
        QTest::newRow("a named zone in summer")
            << QByteArray("Europe/Berlin") << summer << QByteArray("2024-07-15T23:30:00+02:00") << QString();
        QTest::newRow("no moment: nothing") << QByteArray() << QDateTime() << QByteArray() << QString("UTC+03:00");
    }
    void moments()
    {
        QFETCH(QByteArray, setting);
        QFETCH(QDateTime, moment);
        QFETCH(QByteArray, written);
        QFETCH(QString, label);
        const auto clock = PageClock::from_setting(setting);
        // QVERIFY leaves the slot when it fails, so an empty result is not dereferenced below.
        QVERIFY(clock);
        QCOMPARE(clock->iso(moment), written);
        // label() takes no moment, and Berlin is at +01:00 or +02:00 by season, so the check for a
        // named zone stops at the "+0" both share.
        if (!label.isEmpty())
            QCOMPARE(clock->label(), label);
        else
            QVERIFY2(clock->label().startsWith(QString::fromLatin1(setting) + " (UTC+0"), qPrintable(clock->label()));
    }

    void names_no_zone_data()
    {
        QTest::addColumn<QByteArray>("setting");
        // Near misses: offsets past 14 hours either way, 60 minutes, a number without its sign ("
        // +3 " is taken, "3" is not), a third part, a doubled or lone sign, hexadecimal. Each text
        // is also its row's name.
        for (const char *text : {"Mars/Olympus", "+15:00", "-14:30", "+03:60", "3", "+03:00:00", "++3", "+", "UTC+",
                                 "Europe/../etc/passwd", "+0x3", "Europe/Berlin;x"})
            QTest::newRow(text) << QByteArray(text);
        QTest::newRow("a long name") << QByteArray(200, 'A');
    }
    void names_no_zone()
    {
        QFETCH(QByteArray, setting);
        QVERIFY(!PageClock::from_setting(setting));
    }

    void database_times_data()
    {
        QTest::addColumn<QByteArray>("server_time");
        QTest::addColumn<qint64>("server_offset_ms"); // its wall clock minus UTC
        QTest::addColumn<QByteArray>("shown");

        QTest::newRow("a server in UTC") << QByteArray("2024-05-01T17:15:00") << qint64(0)
                                         << QByteArray("2024-05-01T20:15:00+03:00");
        QTest::newRow("a server in the log's zone")
            << QByteArray("2024-05-01T20:15:00") << qint64(3 * 3600 * 1000) << QByteArray("2024-05-01T20:15:00+03:00");
        // 22:00 less an offset of -7 hours is 05:00 UTC the next day, and three hours more make
        // 08:00.
        QTest::newRow("a server far west, across midnight")
            << QByteArray("2024-05-01T22:00:00") << qint64(-7 * 3600 * 1000) << QByteArray("2024-05-02T08:00:00+03:00");
        QTest::newRow("empty stays empty") << QByteArray() << qint64(0) << QByteArray();
        QTest::newRow("not a time: nothing") << QByteArray("2024-13-01T00:00:00") << qint64(0) << QByteArray();
    }
    void database_times()
    {
        QFETCH(QByteArray, server_time);
        QFETCH(qint64, server_offset_ms);
        QFETCH(QByteArray, shown);
        QCOMPARE(PageClock().from_database(server_time, server_offset_ms), shown);
    }

    // Where the page's days start in a database server's clock, and how far its times move.
    void days_in_the_database_data()
    {
        QTest::addColumn<qint64>("server_offset_ms");
        // Server offset less the page's three hours, exact to the second: 0 - 10800 gives -10800,
        // which is 21:00 the day before.
        QTest::addColumn<int>("start_s"); // the page's midnight in the server's clock, from that date's midnight
        QTest::addColumn<qint64>("shift_s");
        QTest::newRow("a server in UTC: 21:00 the day before") << qint64(0) << -3 * 3600 << qint64(3 * 3600);
        QTest::newRow("a server in the log's zone") << qint64(3 * 3600 * 1000) << 0 << qint64(0);
        // The day start follows the server's 7 seconds, but the shift comes in whole minutes: 7
        // seconds round to 0, and the 40 of the next row to 60.
        QTest::newRow("its clock 7 s ahead: the same days") << qint64(3 * 3600 * 1000 + 7000) << 7 << qint64(0);
        QTest::newRow("its clock 40 s behind") << qint64(3 * 3600 * 1000 - 40000) << -40 << qint64(60);
        QTest::newRow("a server far west") << qint64(-7 * 3600 * 1000) << -10 * 3600 << qint64(10 * 3600);
    }
    void days_in_the_database()
    {
        QFETCH(qint64, server_offset_ms);
        QFETCH(int, start_s);
        QFETCH(qint64, shift_s);
        const PageClock clock;
        const QDate yesterday = clock.today().addDays(-1);
        // Qt::UTC here only carries a wall-clock reading, so that addSecs meets no summer time
        // change of the machine's own zone.
        const QDateTime start(yesterday, QTime(0, 0), Qt::UTC);
        QCOMPARE(clock.day_start_in_database(1, server_offset_ms),
                 start.addSecs(start_s).toString("yyyy-MM-dd HH:mm:ss").toLatin1());
        QCOMPARE(clock.shift_from_database_s(server_offset_ms), shift_s);
    }
};

QTEST_GUILESS_MAIN(TestPageClock)
#include "test_page_clock.moc"
