#pragma once
// The statistics page's reads, each kept for a while. The database is the one the feed's
// mirror writes to: a crowd of visitors, or one visitor reloading, must not turn into a
// stream of queries that slows the mirror down. The roster is kept for a second (the page
// refreshes every few seconds); the totals, which read every flight ever flown, for a minute.
//
// Answers never wait on a statement: each figure is answered from what is kept, and one that
// has aged is read again on a thread of its own (BackgroundReads, with its own connection)
// while the old one is still served. Only the very first read of a figure is waited for, and
// only while the database answers.
// When the database is away the last good figures stay, and database() says since when it
// has been unreachable: the page shows old figures as old, never zeros as data.
#include "web/background_reads.h"
#include "web/live_figures.h"
#include "web/page_clock.h"
#include "web/stats_queries.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>

class StatsCache {
public:
    static constexpr qint64 roster_ms = 1000;
    static constexpr qint64 recent_ms = 10000;
    static constexpr qint64 totals_ms = 60000;

    explicit StatsCache(DbSettings settings, PageClock clock = {});
    ~StatsCache();

    // As StatsQueries; each throws DbError when the figure was never read.
    QList<PilotOnline> online();
    QList<PilotTotal> pilots(int limit);
    QList<DayTotal> days(int days);
    QList<Flight> recent();
    QList<AircraftTotal> aircraft(StatsPeriod period);

    DatabaseState database() const;

private:
    template <typename T> struct Kept {
        T value;
        QElapsedTimer age;    // invalid: nothing kept
        bool tried = false;   // a read was asked for once
        bool reading = false; // a read is queued or running
    };
    template <typename T, typename Read> T fresh(Kept<T> &kept, qint64 max_ms, Read read);
    template <typename T, typename Read> void refresh(Kept<T> &kept, Read read); // on reads_' thread
    void note(bool ok);

    StatsQueries queries_; // used on reads_' thread only
    mutable QMutex mutex_; // guards what follows
    DatabaseState database_;
    Kept<QList<PilotOnline>> online_;
    Kept<QList<PilotTotal>> pilots_;
    Kept<QList<DayTotal>> days_; // the longest series: each answer is its tail
    Kept<QList<Flight>> recent_;
    Kept<QList<AircraftTotal>> aircraft_[stats_period_count];
    BackgroundReads reads_; // last: its thread ends before anything it reads into goes
};
