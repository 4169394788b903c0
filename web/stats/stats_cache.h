#pragma once
// The statistics page's reads, each kept for a while. The database is the one the feed's
// mirror writes to: a crowd of visitors, or one visitor reloading, must not turn into a
// stream of queries that slows the mirror down. The roster is kept for a second (the page
// refreshes every few seconds); the totals, which read every flight ever flown, for a minute.
//
// Answers never wait on a statement: each figure is answered from what is kept, and one that
// has aged is read again on a thread of its own (KeptReads, with its own connection) while the
// old one is still served; web/reads/kept_reads.h says what a figure never read waits for.
// When the database is away the last good figures stay, and database() says since when it
// has been unreachable: the page shows old figures as old, never zeros as data.
#include "web/page/live_figures.h"
#include "web/page/page_clock.h"
#include "web/reads/kept_reads.h"
#include "web/stats/stats_queries.h"

namespace qvt {

class StatsCache {
public:
    static constexpr qint64 roster_ms = 1000;
    static constexpr qint64 recent_ms = 10000;
    static constexpr qint64 totals_ms = 60000;
    // The days series: its last two days are read every minute, the whole year every ten. Only
    // the latest days change as flights close; an older day changes only when the mirror writes
    // held flights after an outage, which the page then shows within ten minutes.
    static constexpr qint64 year_ms = 600000;
    static constexpr int latest_days = 2;

    explicit StatsCache(DbSettings settings, PageClock clock = {});
    ~StatsCache();

    // As StatsQueries; each throws DbError when the figure was never read.
    QList<PilotOnline> online();
    QList<PilotTotal> pilots(int limit);
    QList<DayTotal> days(int days);
    QList<Flight> recent();
    QList<AircraftTotal> aircraft(StatsPeriod period);
    QList<SideTotal> sides();

    DatabaseState database() const { return reads_.database(); }
    // Runs on the reads' thread after each read.
    void set_listener(std::function<void()> listener) { reads_.set_listener(std::move(listener)); }
    // Asks for the first reads of what the page shows, so that its first visitor waits for
    // none; `done` runs on the reads' thread once they are over.
    void warm_up(std::function<void()> done);

private:
    template <typename T> using Kept = KeptFigure<T>;

    StatsQueries queries_; // used on reads_' thread only
    Kept<QList<PilotOnline>> online_;
    Kept<QList<PilotTotal>> pilots_;
    Kept<QList<DayTotal>> days_;        // the longest series: each answer is its tail
    Kept<QList<DayTotal>> latest_days_; // its last days, read more often
    Kept<QList<Flight>> recent_;
    Kept<QList<AircraftTotal>> aircraft_[stats_period_count];
    Kept<QList<SideTotal>> sides_;
    KeptReads reads_; // last: its thread ends before anything it reads into goes
};

} // namespace qvt
