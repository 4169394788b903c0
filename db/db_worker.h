#pragma once
// The database worker: one thread that owns the database connection and the mirror, and
// writes the feed's events into the tables in the order they arrived.
//
// Threads. The main thread reads the feed, decodes each text, shows it (ServerStatus) and posts
// the typed event here; it never waits on the database. Only three things cross between the
// threads: the posted events (a queue under a mutex), the mirror's log lines going back
// (WorkerReports, in event order), and drain() and finish() below, which the main thread
// calls once, at the end. The connection, the mirror and the events waiting to be written belong to
// the worker's thread alone; Connection::abort() is the one call on them from outside. The
// journal spool has a thread of its own, so that holding events never waits on a worker stuck
// on a dead server.
//
// Groups. Events that have piled up (a burst, a backlog after an outage) are written up to
// group_limit at a time in one transaction, one commit for all; a lone event commits at once.
// A statement that fails inside a group gives the group up, and its events are written again
// one at a time, where such failures are absorbed as usual. Every event may be written again
// whole (see Mirror), so a group lost with its connection, or a COMMIT whose answer was lost,
// is simply written again.
//
// Outages. A statement that fails because the server cannot be reached leaves its event, and
// every later one, waiting in memory (up to held_limit events) and in the journal file, so
// that a crash or a power cut loses none of their flight records. The worker tries the server
// again, waiting 1 s, then twice as long each time up to 30 s, and writes what waits in order
// once the server answers; the journal file then goes. A write that fails any other way (out
// of memory, or a throw no one expected) is logged and held the same way: the thread catches
// everything around each write and around its loop, so that a held backlog never ends the
// program.
//
// Totals. Between groups, and at least every totals_check while the feed is quiet, the worker
// sums again the pilots whose flights someone else changed in history (pilot_totals::
// recount_noted), and compares the next slice of pilots with their flights
// (recount_differing): on its own thread, so that neither the feed nor the page waits for it.
#include "db/connection.h"
#include "db/db_outage.h"
#include "db/foreign_journal.h"
#include "db/journal_spool.h"
#include "db/mirror.h"
#include "db/mirror_context.h"
#include "metrics/metrics.h"
#include "text/thread_check.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace qvt {

class DbWorker {
public:
    using Clock = std::chrono::steady_clock;

    // What a failed login says to /healthz: a refusal (its reason) or an outage (none).
    static void note_login(Metrics &metrics, const DbError *failure);

    struct Options {
        QString journal_path;      // the journal: flight records the database has not taken yet
        QByteArray journal_target; // where the settings point, for the journal's header
        std::size_t held_limit = 2'000'000;
        std::chrono::milliseconds first_retry{1000};
        std::chrono::milliseconds last_retry{30000};
        std::size_t group_limit = 256; // events in one transaction at most
        // How often the totals of pilots whose flights others changed are summed again (the
        // notes of the triggers on history), between groups.
        std::chrono::milliseconds totals_check{15000};
        // Pilots whose totals each check also compares with their flights, a slice at a time
        // (pilot_totals::recount_differing): what the triggers cannot see, or all of it when
        // the account could not add them.
        int totals_audit_pilots = 500;
        // The pulse keeps a row a minute for this many days; older minutes are summed by the
        // hour, at most this often.
        int pulse_days = 90;
        std::chrono::milliseconds pulse_sum_every{std::chrono::hours(1)};
        JournalSpool::Options spool;
        std::shared_ptr<Metrics> metrics = std::make_shared<Metrics>(); // up, held, written, replay
        // Told on the worker's thread of each failed try to connect again, and of a try that
        // connected, before anything held is written.
        std::function<void(const DbError &)> retry_failed;
        std::function<void()> reconnected;
        // Called on the worker's thread before each write, group or lone event (tests: a fault
        // that throws).
        std::function<void()> before_write;
    };

    // What the first half of the shutdown found.
    struct Drained {
        bool finished = true;      // false: the worker did not answer in time
        std::size_t held = 0;      // events that could not be written
        std::size_t journaled = 0; // flight record changes in the journal
        QString journal_error;     // the journal could not be written
    };

    DbWorker(Connection &connection, MirrorReports &reports, Options options);
    ~DbWorker(); // stops the thread; what waits is left to the journal (shutdown comes first normally)

    // database_down: the start-up could not connect (and has said so); events wait from the
    // first, and the outage is not announced again. Events may be posted before the start.
    void start(bool database_down = false);
    // Queues an event, with its mission run and the pilots online after it (MirrorContext);
    // never waits for the database.
    void post(MirrorEvent event);
    // Queues the flight records of the last run's journal; once all are written, the journal
    // file is removed.
    void post_journal(std::vector<MirrorEvent> events);

    // Shutdown, first half: gives the worker until the deadline to write every event posted so
    // far. What still waits then stays in the journal, with `last` (the shutdown's flight
    // close) after it. A statement still waiting on the server at the deadline is cut off.
    Drained drain(Clock::time_point deadline, const MirrorEvent &last);
    // Shutdown, second half: runs `last`, if any, and ends the thread. Its flight close goes to
    // the journal if the server is lost meanwhile. False when the thread did not end in time.
    bool finish(Clock::time_point deadline, std::optional<MirrorEvent> last);

    // Events waiting for the database after an outage (tests and benchmarks).
    std::size_t held_count() const;
    // Events written so far, and records in the journal file (benchmarks).
    std::uint64_t written_count() const;
    std::size_t journal_lines() const { return spool_.lines_written(); }
    // Waits until every event posted so far has been written or is held; false at the timeout.
    // For tests and benchmarks: the program itself never waits on the worker but at the end.
    bool flush(std::chrono::milliseconds timeout);

private:
    void run_caught();
    void run();
    void take_inbox();
    void write_pending(std::optional<Clock::time_point> deadline);
    bool write_group(std::size_t count);
    bool write_alone();
    bool write_caught(std::size_t count);
    void failed(const QString &what, const QString &why);
    void written(std::size_t count);
    // Events taken off pending_ for good, written or given up.
    void mark_done(std::size_t count);
    void enter_outage(const DbOutage &outage);
    void hold(); // the events wait, and the journal keeps them, until the next try
    void try_again(std::optional<Clock::time_point> deadline);
    void drop_foreign_journal(const ForeignJournal &foreign);
    void caught_up();
    void check_totals();
    void sum_old_pulse();
    QByteArray header_now(const std::vector<MirrorEvent> &events) const;
    Drained keep_in_journal(std::optional<MirrorEvent> last);
    void publish();
    bool wait_done(std::unique_lock<std::mutex> &lock, Clock::time_point deadline, const std::function<bool()> &done);

    Connection &connection_;
    Mirror mirror_;
    MirrorReports &reports_;
    Options options_;
    JournalSpool spool_;
    std::thread thread_;

    // Shared with the main thread, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wake_;     // the worker waits for work
    std::condition_variable answered_; // the main thread waits for drain and finish
    std::deque<MirrorEvent> inbox_;
    MirrorContext context_; // of the events posted so far
    bool spooling_ = false; // events posted now go to the journal too
    std::uint64_t posted_ = 0, settled_ = 0, written_ = 0;
    std::uint64_t drain_asked_ = 0, drain_done_ = 0;
    std::optional<Clock::time_point> deadline_;
    MirrorEvent drain_last_;
    Drained drained_;
    bool stop_ = false, stopped_ = false;
    std::optional<MirrorEvent> finish_last_;
    std::size_t held_size_ = 0;
    std::size_t journal_left_ = 0; // records of the last run's journal not yet written

    ThreadCheck main_thread_;   // start, drain and finish: the owner's
    ThreadCheck worker_thread_; // what follows, and the connection and the mirror: bound in run_caught

    // The worker's own.
    std::deque<MirrorEvent> pending_; // posted, not yet written
    std::uint64_t done_ = 0;          // events taken off pending_, written or given up
    bool holding_ = false;            // the database is away
    bool recovering_ = false;         // it came back; what waited is being written
    std::size_t replayed_ = 0;
    Clock::time_point next_try_;
    Clock::time_point next_totals_check_;
    Clock::time_point next_pulse_sum_;
    QByteArray audit_cursor_; // the last pilot the check compared
    std::chrono::milliseconds retry_wait_{0};
    std::size_t lost_ = 0;
    QByteArray server_; // the identity of the server last reached
};

} // namespace qvt
