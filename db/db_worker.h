#pragma once
// The database worker: one thread that owns the database connection and the mirror, and
// writes the feed's events into the tables one by one, in the order they arrived.
//
// Threads. The main thread reads the feed, decodes each text and posts the typed event here;
// it never waits on the database. Only three things cross between the threads: the posted
// events (a queue under a mutex), the mirror's reports going back (WorkerReports, in event
// order), and the shutdown calls below, which the main thread makes once, at the end. The
// connection, the mirror and the events held through an outage belong to the worker's thread
// alone; Connection::abort() is the one call on them from outside.
//
// Outages. A statement that fails because the server cannot be reached leaves its event, and
// every later one, held in memory (up to held_limit events) and reported at once as far as the
// mirror can tell. The worker tries the server again, waiting 1 s, then twice as long each
// time up to 30 s, and writes what it holds in order once the server answers.
#include "db/connection.h"
#include "db/mirror.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

class DbWorker {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        QString journal_path; // where flight records go when the program must exit holding them
        std::size_t held_limit = 2'000'000;
        std::chrono::milliseconds first_retry{1000};
        std::chrono::milliseconds last_retry{30000};
        // Told on the worker's thread of each failed try to connect again, and of a try that
        // connected, before anything held is written.
        std::function<void(const DbError &)> retry_failed;
        std::function<void()> reconnected;
    };

    // What the first half of the shutdown found.
    struct Drained {
        bool finished = true;      // false: the worker did not answer in time
        std::size_t held = 0;      // events that could not be written
        std::size_t journaled = 0; // flight record changes put in the journal
        QString journal_error;     // the journal could not be written
    };

    DbWorker(Connection &connection, MirrorReports &reports, Options options);
    ~DbWorker(); // stops the thread; what it holds is dropped (shutdown() comes first normally)

    // database_down: the start-up could not connect (and has said so); events are held from
    // the first, and the outage is not announced again.
    void start(bool database_down = false);
    // Queues an event; never waits for the database.
    void post(FeedEvent event);
    // Queues the flight records of the last run's journal; once all are written, the journal
    // file is removed.
    void post_journal(std::vector<FeedEvent> events);

    // Shutdown, first half: gives the worker until the deadline to write every event posted so
    // far. What it still holds then goes to the journal, with `last` (the shutdown's flight
    // close) after it. A statement still waiting on the server at the deadline is cut off.
    Drained drain(Clock::time_point deadline, const FeedEvent &last);
    // Shutdown, second half: runs `last`, if any, and ends the thread. Its flight close goes to
    // the journal if the server is lost meanwhile. False when the thread did not end in time.
    bool finish(Clock::time_point deadline, std::optional<FeedEvent> last);

    std::size_t held_count() const; // for tests and benchmarks
    // Waits until every event posted so far has been written or is held; false at the timeout.
    // For tests and benchmarks: the program itself never waits on the worker but at the end.
    bool flush(std::chrono::milliseconds timeout);

private:
    struct Held {
        FeedEvent event;
        Mirror::Progress progress;
    };

    void run();
    void handle(FeedEvent event);
    void hold(FeedEvent event, Mirror::Progress progress);
    void enter_outage(const DbOutage &outage);
    void try_again(std::optional<Clock::time_point> deadline);
    bool replay(std::optional<Clock::time_point> deadline);
    void done_with(const FeedEvent &event);
    Drained journal_held(std::optional<FeedEvent> last);
    bool wait_done(std::unique_lock<std::mutex> &lock, Clock::time_point deadline, const std::function<bool()> &done);

    Connection &connection_;
    Mirror mirror_;
    MirrorReports &reports_;
    Options options_;
    std::thread thread_;

    // Shared with the main thread, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wake_;     // the worker waits for work
    std::condition_variable answered_; // the main thread waits for drain and finish
    std::deque<FeedEvent> inbox_;
    std::uint64_t posted_ = 0, handled_ = 0;
    std::uint64_t drain_asked_ = 0, drain_done_ = 0;
    std::optional<Clock::time_point> deadline_;
    FeedEvent drain_last_;
    Drained drained_;
    bool stop_ = false, stopped_ = false;
    std::optional<FeedEvent> finish_last_;
    std::size_t held_size_ = 0;
    std::size_t journal_left_ = 0; // events read from the last run's journal, not yet written

    // The worker's own.
    std::deque<Held> held_;
    bool holding_ = false;
    Clock::time_point next_try_;
    std::chrono::milliseconds retry_wait_{0};
    std::size_t lost_ = 0;
};
