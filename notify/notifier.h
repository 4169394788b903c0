#pragma once
// Notifications to a chat webhook, on a thread of their own so that an endpoint that is down,
// slow or wrong never holds up the feed, the database or the page.
//
//   Notifier notifier(setup, metrics);
//   notifier.post(notice);      // any thread; never waits beyond a short lock
//
// Notices wait in a bounded queue; past its limit they are only counted, and the count goes out
// in the next message. The first notice after a quiet spell opens a short window (2 s) and
// everything that arrives within it leaves as one message. A 429 or 5xx answer, or no answer,
// is tried again later, after the endpoint's Retry-After if it gives one, else after a wait
// that doubles; other refusals are given up at once. Each message given up is logged with the
// endpoint's host, never its address: that holds the webhook's secret. The endpoint is not
// trusted either: its answer is read for its status alone, at most answer_limit bytes of it,
// and one try ends at `timeout` after it began, however the answer trickles.
//
// At a clean stop, finish() sends what still waits at once and waits for it a bounded time;
// what could not go is counted for the log.
#include "metrics/metrics.h"
#include "notify/notice.h"
#include "notify/notify_setup.h"

#include <QObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace qvt {

class NotifySender;

class Notifier : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds coalesce{2000};
        std::size_t queue_limit = 10'000;
        int attempts = 6; // tries of one message, the first included
        std::chrono::milliseconds first_retry{1000};
        std::chrono::milliseconds last_retry{60000};
        std::chrono::milliseconds longest_retry_after{600000};
        std::chrono::milliseconds timeout{10000};    // for one try, from sending to the whole answer
        qint64 answer_limit = 64 * 1024;             // bytes of an answer's body read, the rest cut
        std::chrono::milliseconds late_after{30000}; // a notice sent later than this shows its time
    };

    Notifier(NotifySetup setup, std::shared_ptr<Metrics> metrics, Options options);
    Notifier(NotifySetup setup, std::shared_ptr<Metrics> metrics) : Notifier(std::move(setup), std::move(metrics), {})
    {
    }
    ~Notifier() override;

    void post(Notice notice);
    // Sends what is waiting now and waits at most `bound` for it; later notices are ignored.
    // Returns how many notices were not delivered. Once only; from any thread but the notifier's.
    std::uint64_t finish(std::chrono::milliseconds bound)
    {
        begin_finish();
        return end_finish(std::chrono::steady_clock::now() + bound);
    }
    // The same in two steps, so that several notifiers share one bound.
    void begin_finish();
    std::uint64_t end_finish(std::chrono::steady_clock::time_point until);

    // What is waiting now, and the notices counted past the limit since the last message.
    struct Batch {
        std::deque<Notice> notices;
        std::uint64_t dropped = 0;
    };
    Batch take();
    bool has_waiting() const;

signals:
    // A line for the event log (Windows-1251), emitted on the notifier's thread.
    void logged(const QString &line);

private:
    friend class NotifySender;
    void mark_flushed();

    mutable std::mutex mutex_;
    std::condition_variable flushed_changed_;
    bool flushed_ = false;
    bool closed_ = false;    // finish() has begun: nothing more is taken
    bool abandoned_ = false; // and ended: the sender holds nothing
    std::deque<Notice> waiting_;
    std::uint64_t dropped_ = 0;
    std::size_t queue_limit_;
    std::unique_ptr<QThread> thread_;
    NotifySender *sender_ = nullptr; // lives on thread_
};

} // namespace qvt
