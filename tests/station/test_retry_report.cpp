// Which failed tries to reach the database get a log line: the first, a new reason, and the
// same reason again only after ten minutes.
#include "station/retry_report.h"

#include <QtTest>

using namespace qvt;

class TestRetryReport : public QObject {
    Q_OBJECT
private slots:
    void lines_come_at_first_on_change_and_every_ten_minutes_data()
    {
        QTest::addColumn<QByteArrayList>("reasons"); // "reason@minute"
        QTest::addColumn<QString>("logged");         // one letter per failure: y logged, n quiet
        QTest::addColumn<int>("quiet");              // quiet failures at the end
        QTest::newRow("first failure") << QByteArrayList{"refused@0"} << "y" << 0;
        QTest::newRow("same reason within ten minutes")
            << QByteArrayList{"refused@0", "refused@1", "refused@9"} << "ynn" << 2;
        QTest::newRow("same reason after ten minutes")
            << QByteArrayList{"refused@0", "refused@5", "refused@10", "refused@11"} << "ynyn" << 1;
        QTest::newRow("a new reason at once")
            << QByteArrayList{"refused@0", "denied@1", "denied@2", "refused@3"} << "yyny" << 0;
        QTest::newRow("already logged at start-up")
            << QByteArrayList{"start:refused@0", "refused@1", "denied@2"} << "-ny" << 0;
    }
    void lines_come_at_first_on_change_and_every_ten_minutes()
    {
        QFETCH(QByteArrayList, reasons);
        QFETCH(QString, logged);
        QFETCH(int, quiet);
        RetryReport report;
        const RetryReport::Clock::time_point start{};
        QString got;
        for (const QByteArray &item : reasons) {
            const auto parts = item.split('@');
            const auto at = start + std::chrono::minutes(parts[1].toInt());
            if (parts[0].startsWith("start:")) {
                report.logged(parts[0].mid(6), at);
                got += '-';
                continue;
            }
            got += report.should_log(parts[0], at) ? 'y' : 'n';
        }
        QCOMPARE(got, logged);
        QCOMPARE(report.quiet_failures(), std::uint64_t(quiet));
    }
};

QTEST_GUILESS_MAIN(TestRetryReport)
#include "test_retry_report.moc"
