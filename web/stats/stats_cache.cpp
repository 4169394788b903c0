#include "web/stats/stats_cache.h"

namespace qvt {

StatsCache::StatsCache(DbSettings settings, PageClock clock) : queries_(std::move(settings), std::move(clock))
{
    queries_.bind_thread(reads_.thread());
}

StatsCache::~StatsCache()
{
    // A statement stuck on a frozen server would hold the thread's end for its whole timeout.
    queries_.abort();
}

QList<PilotOnline> StatsCache::online()
{
    return reads_.fresh(online_, roster_ms, [this] { return queries_.online(); });
}

QList<PilotTotal> StatsCache::pilots(int limit)
{
    // The longest list is kept, and each answer is its head.
    const auto all = reads_.fresh(pilots_, totals_ms, [this] { return queries_.pilots(StatsQueries::max_pilots); });
    return all.first(std::clamp<qsizetype>(limit, 0, all.size()));
}

QList<DayTotal> StatsCache::days(int days)
{
    // The year, with its latest days as read lately, whatever lengths are asked for.
    QList<DayTotal> all = reads_.fresh(days_, year_ms, [this] { return queries_.days(StatsQueries::max_days); });
    try {
        const QList<DayTotal> latest =
            reads_.fresh(latest_days_, totals_ms, [this] { return queries_.days(latest_days); });
        if (!latest.isEmpty()) {
            while (!all.isEmpty() && all.last().date >= latest.first().date)
                all.removeLast();
            all += latest;
        }
    } catch (const DbError &) {
        // Never read: the year alone, as it was read.
    }
    return all.last(std::min<qsizetype>(std::max(days, 1), all.size()));
}

QList<Flight> StatsCache::recent()
{
    return reads_.fresh(recent_, recent_ms, [this] { return queries_.recent(); });
}

QList<AircraftTotal> StatsCache::aircraft(StatsPeriod period)
{
    return reads_.fresh(aircraft_[int(period)], totals_ms, [this, period] { return queries_.aircraft(period); });
}

QList<SideTotal> StatsCache::sides()
{
    return reads_.fresh(sides_, totals_ms, [this] { return queries_.sides(); });
}

void StatsCache::warm_up(std::function<void()> done)
{
    reads_.warm(online_, [this] { return queries_.online(); });
    reads_.warm(pilots_, [this] { return queries_.pilots(StatsQueries::max_pilots); });
    reads_.warm(days_, [this] { return queries_.days(StatsQueries::max_days); });
    reads_.warm(latest_days_, [this] { return queries_.days(latest_days); });
    reads_.warm(recent_, [this] { return queries_.recent(); });
    // The periods' aircraft; all time sums the whole history, too long for a visitor's first
    // wait on a large table.
    for (const StatsPeriod period : {StatsPeriod::Month, StatsPeriod::Week, StatsPeriod::Today, StatsPeriod::All})
        reads_.warm(aircraft_[int(period)], [this, period] { return queries_.aircraft(period); });
    reads_.warm(sides_, [this] { return queries_.sides(); });
    reads_.after(std::move(done));
}

} // namespace qvt
