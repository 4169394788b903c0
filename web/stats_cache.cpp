#include "web/stats_cache.h"

StatsCache::StatsCache(DbSettings settings) : queries_(std::move(settings)) {}

template <typename T, typename Read> const T &StatsCache::fresh(Kept<T> &kept, qint64 max_ms, Read read)
{
    if (!kept.age.isValid() || kept.age.hasExpired(max_ms)) {
        kept.value = read();
        kept.age.start();
    }
    return kept.value;
}

QList<PilotOnline> StatsCache::online()
{
    return fresh(online_, roster_ms, [this] { return queries_.online(); });
}

QList<PilotTotal> StatsCache::pilots(int limit)
{
    // The longest list is kept, and each answer is its head.
    const auto &all = fresh(pilots_, totals_ms, [this] { return queries_.pilots(StatsQueries::max_pilots); });
    return all.first(std::clamp<qsizetype>(limit, 0, all.size()));
}

QList<DayTotal> StatsCache::days(int days)
{
    days = std::clamp(days, 1, StatsQueries::max_days);
    return fresh(days_[days], totals_ms, [this, days] { return queries_.days(days); });
}

QList<Flight> StatsCache::recent()
{
    return fresh(recent_, recent_ms, [this] { return queries_.recent(); });
}
