#include "web/stats_cache.h"

StatsCache::StatsCache(DbSettings settings, PageClock clock) : queries_(std::move(settings), std::move(clock)) {}

StatsCache::~StatsCache()
{
    // A statement stuck on a frozen server would hold the thread's end for its whole timeout.
    queries_.abort();
}

template <typename T, typename Read> T StatsCache::fresh(Kept<T> &kept, qint64 max_ms, Read read)
{
    QMutexLocker lock(&mutex_);
    // A first read is waited for while the database answers; once it has failed, a frozen
    // server would hold each figure's first answer for a whole timeout, one after another.
    if (!kept.tried && database_.ok) {
        kept.tried = true;
        kept.reading = true;
        lock.unlock();
        reads_.run([this, &kept, read] { refresh(kept, read); });
        lock.relock();
    } else if (!kept.reading && (!kept.age.isValid() || kept.age.hasExpired(max_ms))) {
        kept.tried = true;
        kept.reading = true;
        reads_.post([this, &kept, read] { refresh(kept, read); });
    }
    if (!kept.age.isValid())
        throw DbError(0, "the statistics were never read");
    return kept.value;
}

template <typename T, typename Read> void StatsCache::refresh(Kept<T> &kept, Read read)
{
    try {
        T value = read();
        const QMutexLocker lock(&mutex_);
        kept.value = std::move(value);
        kept.age.start();
        kept.reading = false;
        note(true);
    } catch (const DbError &) {
        const QMutexLocker lock(&mutex_);
        kept.reading = false;
        note(false);
    }
}

void StatsCache::note(bool ok)
{
    if (ok || database_.since.isNull())
        database_.since = QDateTime::currentDateTimeUtc();
    database_.ok = ok;
}

DatabaseState StatsCache::database() const
{
    const QMutexLocker lock(&mutex_);
    return database_;
}

QList<PilotOnline> StatsCache::online()
{
    return fresh(online_, roster_ms, [this] { return queries_.online(); });
}

QList<PilotTotal> StatsCache::pilots(int limit)
{
    // The longest list is kept, and each answer is its head.
    const auto all = fresh(pilots_, totals_ms, [this] { return queries_.pilots(StatsQueries::max_pilots); });
    return all.first(std::clamp<qsizetype>(limit, 0, all.size()));
}

QList<DayTotal> StatsCache::days(int days)
{
    // One read of the longest series a minute, whatever lengths are asked for.
    const auto all = fresh(days_, totals_ms, [this] { return queries_.days(StatsQueries::max_days); });
    return all.last(std::min<qsizetype>(std::max(days, 1), all.size()));
}

QList<Flight> StatsCache::recent()
{
    return fresh(recent_, recent_ms, [this] { return queries_.recent(); });
}

QList<AircraftTotal> StatsCache::aircraft(StatsPeriod period)
{
    return fresh(aircraft_[int(period)], totals_ms, [this, period] { return queries_.aircraft(period); });
}
