#pragma once
// The page's database reads, each figure kept and read again on a thread of its own
// (BackgroundReads), so that an answer never waits on a statement that is merely slow: it
// takes what is kept, and a figure that has aged is read again behind it.
//
// Nothing waits on the page's thread for a read:
// - A figure never read throws ReadPending while its read is queued or running and the
//   database answered its last read: the page's server holds that answer (and the later ones
//   of the same connection) and asks again once a read is over (set_listener), at most
//   first_wait_ms, which is the statements' own limit: by then the server has cut the read
//   off (query_cells::bounded), so a read given up on is never left running while the page
//   asks for it again.
// - Once a read has failed, no answer waits and no read is tried until retry_ms have passed:
//   kept figures are shown as they were, missing ones fail at once, and the network is not
//   touched. Reads queued before the failure are dropped rather than each waiting for their
//   own timeout.
// - At most max_queued reads wait for the thread: a figure asked beyond that is not read, and
//   the answer that wanted it fails at once (DbError, 503) if nothing of it is kept.
#include "db/connection.h"
#include "text/thread_check.h"
#include "web/page/live_figures.h"
#include "web/reads/background_reads.h"
#include "web/reads/query_cells.h"

#include <QElapsedTimer>
#include <QMutex>
#include <exception>
#include <functional>
#include <optional>

namespace qvt {

template <typename T> struct KeptFigure {
    T value;
    QElapsedTimer age;    // invalid: nothing kept
    bool reading = false; // a read is queued or running
};

// A figure not read yet whose read is under way: the answer waiting for it is asked again
// once a read is over.
class ReadPending : public std::exception {
public:
    const char *what() const noexcept override { return "the figure is being read"; }
};

class KeptReads {
public:
    KeptReads() { on_reads_.bind(reads_.thread()); }

    static constexpr qint64 first_wait_ms = qint64(query_cells::statement_limit_s) * 1000 + 1000;
    static constexpr qint64 retry_ms = 5000;
    static constexpr int max_queued = 32;

    // The kept figure, read again when older than max_ms. Throws ReadPending while a figure
    // never read is being read, DbError when none was kept and none is being read.
    template <typename T, typename Read> T fresh(KeptFigure<T> &kept, qint64 max_ms, Read read)
    {
        const QMutexLocker lock(&mutex_);
        ask(kept, max_ms, read);
        if (kept.age.isValid())
            return kept.value;
        if (kept.reading && database_.ok)
            throw ReadPending();
        throw DbError(0, kept.reading || resting() ? "the statistics were never read" : "too many reads waiting");
    }
    // Asks for a read of a figure not kept yet, without waiting: the warm-up at start.
    template <typename T, typename Read> void warm(KeptFigure<T> &kept, Read read)
    {
        const QMutexLocker lock(&mutex_);
        ask(kept, 0, read);
    }
    // Whether the figure was read at least once.
    template <typename T> bool has(const KeptFigure<T> &kept) const
    {
        const QMutexLocker lock(&mutex_);
        return kept.age.isValid();
    }
    // Whether no read of the figure is queued or running: only then may it be dropped.
    template <typename T> bool idle(const KeptFigure<T> &kept) const
    {
        const QMutexLocker lock(&mutex_);
        return !kept.reading;
    }
    // Runs `done` on the reads' thread once what was asked before it has been read.
    void after(std::function<void()> done) { reads_.post(std::move(done)); }
    // Runs on the reads' thread after each read: where the answers waiting for one are woken.
    void set_listener(std::function<void()> listener);

    DatabaseState database() const;
    // The thread every read runs on, for the objects that only it may use.
    const QThread *thread() const { return reads_.thread(); }

private:
    template <typename T, typename Read> void ask(KeptFigure<T> &kept, qint64 max_ms, Read read) // under mutex_
    {
        if (kept.reading || (kept.age.isValid() && !kept.age.hasExpired(max_ms)) || resting() || queued_ >= max_queued)
            return;
        kept.reading = true;
        ++queued_;
        reads_.post([this, &kept, read] { refresh(kept, read); });
    }
    template <typename T, typename Read> void refresh(KeptFigure<T> &kept, Read read) // on reads_' thread
    {
        on_reads_.check("KeptReads::refresh");
        const bool skipped = started(); // queued before a failure: not worth a timeout
        std::optional<T> value;
        std::optional<DbError> failure;
        if (!skipped) {
            try {
                value = read();
            } catch (const DbError &error) {
                failure = error;
            }
        }
        std::function<void()> listener;
        {
            const QMutexLocker lock(&mutex_);
            if (value) {
                kept.value = std::move(*value);
                kept.age.start();
            }
            kept.reading = false;
            if (!skipped)
                note(failure ? &*failure : nullptr);
            listener = listener_;
        }
        if (listener)
            listener();
    }
    bool resting() const; // under mutex_: a read failed less than retry_ms ago
    // A queued read begins; whether it is to be skipped, the database resting.
    bool started();
    void note(const DbError *failure); // under mutex_; none: the read succeeded

    mutable QMutex mutex_;
    DatabaseState database_;
    int queued_ = 0; // reads handed to the thread and not begun
    std::function<void()> listener_;
    QElapsedTimer failed_;  // since the last failed read
    ThreadCheck on_reads_;  // bound to reads_' thread
    BackgroundReads reads_; // last: its thread ends before the rest goes
};

} // namespace qvt
