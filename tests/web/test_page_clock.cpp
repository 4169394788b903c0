// The page's one clock: which [web] time_zone values name a zone, how a moment is written in
// it, and how the database's wall-clock times move into it whatever that server's own zone.
#include "web/page_clock.h"

#include <QtTest>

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
        QVERIFY(clock);
        QCOMPARE(clock->iso(moment), written);
        if (!label.isEmpty())
            QCOMPARE(clock->label(), label);
        else
            QVERIFY2(clock->label().startsWith(QString::fromLatin1(setting) + " (UTC+0"), qPrintable(clock->label()));
    }

    void names_no_zone_data()
    {
        QTest::addColumn<QByteArray>("setting");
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
};

QTEST_GUILESS_MAIN(TestPageClock)
#include "test_page_clock.moc"
