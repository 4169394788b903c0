#pragma once
// The page's database reads, each figure kept and read again on a thread of its own
// (BackgroundReads), so that an answer never waits on a statement that is merely slow: it
// takes what is kept, and a figure that has aged is read again behind it.
//
// What an answer may wait for, and how long:
// - A figure never read is waited for, at most first_wait_ms, and only while the database
//   answered its last read; a read still going after that is not given up, its figure is kept
//   for the next answer, and this one fails (503, or "not read" on the page). The bound is
//   below a connection timeout, so a database that has just frozen holds the page's thread at
//   most that long, once.
// - Once a read has failed, no answer waits and no read is tried until retry_ms have passed:
//   kept figures are shown as they were, missing ones fail at once, and the network is not
//   touched. Reads queued before the failure are dropped rather than each waiting for their
//   own timeout.
#include "db/connection.h"
#include "web/background_reads.h"
#include "web/live_figures.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QWaitCondition>
#include <functional>
#include <optional>

namespace qvt {

template <typename T> struct KeptFigure {
    T value;
    QElapsedTimer age;    // invalid: nothing kept
    bool reading = false; // a read is queued or running
};

class KeptReads {
public:
    static constexpr qint64 first_wait_ms = 2000;
    static constexpr qint64 retry_ms = 5000;

    // The kept figure, read again when older than max_ms. Throws DbError when none was kept.
    template <typename T, typename Read> T fresh(KeptFigure<T> &kept, qint64 max_ms, Read read)
    {
        QMutexLocker lock(&mutex_);
        ask(kept, max_ms, read);
        const QDeadlineTimer deadline(first_wait_ms);
        while (!kept.age.isValid() && kept.reading && database_.ok)
            if (!read_done_.wait(&mutex_, deadline))
                break;
        if (!kept.age.isValid())
            throw DbError(0, "the statistics were never read");
        return kept.value;
    }
    // Asks for a read of a figure not kept yet, without waiting: the warm-up at start.
    template <typename T, typename Read> void warm(KeptFigure<T> &kept, Read read)
    {
        const QMutexLocker lock(&mutex_);
        ask(kept, 0, read);
    }
    // Whether no read of the figure is queued or running: only then may it be dropped.
    template <typename T> bool idle(const KeptFigure<T> &kept) const
    {
        const QMutexLocker lock(&mutex_);
        return !kept.reading;
    }
    // Runs `done` on the reads' thread once what was asked before it has been read.
    void after(std::function<void()> done) { reads_.post(std::move(done)); }

    DatabaseState database() const;

private:
    template <typename T, typename Read> void ask(KeptFigure<T> &kept, qint64 max_ms, Read read) // under mutex_
    {
        if (kept.reading || (kept.age.isValid() && !kept.age.hasExpired(max_ms)) || resting())
            return;
        kept.reading = true;
        reads_.post([this, &kept, read] { refresh(kept, read); });
    }
    template <typename T, typename Read> void refresh(KeptFigure<T> &kept, Read read) // on reads_' thread
    {
        const bool skipped = resting_now(); // queued before a failure: not worth a timeout
        std::optional<T> value;
        if (!skipped) {
            try {
                value = read();
            } catch (const DbError &) {
            }
        }
        const QMutexLocker lock(&mutex_);
        if (value) {
            kept.value = std::move(*value);
            kept.age.start();
        }
        kept.reading = false;
        if (!skipped)
            note(value.has_value());
        read_done_.wakeAll();
    }
    bool resting() const; // under mutex_: a read failed less than retry_ms ago
    bool resting_now() const;
    void note(bool ok); // under mutex_

    mutable QMutex mutex_;
    QWaitCondition read_done_;
    DatabaseState database_;
    QElapsedTimer failed_;  // since the last failed read
    BackgroundReads reads_; // last: its thread ends before the rest goes
};

} // namespace qvt
