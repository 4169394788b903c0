// The journal spool's promise: what it has written is synced to the disk within its interval,
// after a full group, and at a close, each sync covering every line written before it. The
// sync itself is the spool's seam: here it is counted, and looks at the file when it comes.
#include "db/flight_journal.h"
#include "db/journal_spool.h"
#include "tests/support/test_common.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>

using namespace qvt;

using namespace std::chrono_literals;

class TestJournalSpool : public QObject {
    Q_OBJECT

private slots:
    void written_lines_are_synced_data()
    {
        QTest::addColumn<int>("interval_ms");
        QTest::addColumn<int>("group"); // events that make a sync at once
        QTest::addColumn<int>("events");
        QTest::addColumn<bool>("closed"); // whether the spool is closed before the syncs are counted
        QTest::newRow("within the interval") << 20 << 500 << 1 << false;
        QTest::newRow("after a full group") << 3'600'000 << 3 << 3 << false;
        QTest::newRow("at a close") << 3'600'000 << 500 << 1 << true;
    }
    void written_lines_are_synced()
    {
        QFETCH(int, interval_ms);
        QFETCH(int, group);
        QFETCH(int, events);
        QFETCH(bool, closed);
        QTemporaryDir dir;
        const QString path = dir.filePath("QVT_journal.txt");
        std::atomic<int> syncs = 0;
        std::atomic<qsizetype> lines_at_sync = -1; // the file's lines, header included, at the last sync
        JournalSpool::Options options;
        options.sync_interval = std::chrono::milliseconds(interval_ms);
        options.sync_events = std::size_t(group);
        options.sync = [&](int fd) {
            lines_at_sync = file_bytes(path).count('\n');
            ++syncs;
            return ::fdatasync(fd);
        };
        JournalSpool spool(path, options, {});
        spool.begin(journal_header(0, "host=localhost", "here"), {});
        for (int i = 0; i < events; ++i) {
            MirrorEvent leave;
            leave.kind = MirrorEvent::Kind::Leave;
            leave.history = true;
            leave.at_ms = 1'765'000'000'000 + i;
            leave.pilot.name.assign(std::string_view("Sokol"));
            spool.append(leave);
        }
        if (closed)
            QCOMPARE(spool.close().lines, std::size_t(events));
        QTRY_COMPARE(syncs.load(), 1);
        QCOMPARE(lines_at_sync.load(), 1 + events);
    }
};

QTEST_GUILESS_MAIN(TestJournalSpool)
#include "test_journal_spool.moc"
