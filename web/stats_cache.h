#pragma once
// The statistics page's reads, each kept for a while. The database is the one the feed's
// mirror writes to: a crowd of visitors, or one visitor reloading, must not turn into a
// stream of queries that slows the mirror down. The roster is kept for a second (the page
// refreshes every few seconds); the totals, which read every flight ever flown, for a minute.
// A failed read is not kept: the next request tries again.
#include "web/stats_queries.h"

#include <QElapsedTimer>
#include <QHash>

class StatsCache {
public:
    static constexpr qint64 roster_ms = 1000;
    static constexpr qint64 recent_ms = 10000;
    static constexpr qint64 totals_ms = 60000;

    explicit StatsCache(DbSettings settings);

    // As StatsQueries; each throws DbError when the database fails and nothing fresh is kept.
    QList<PilotOnline> online();
    QList<PilotTotal> pilots(int limit);
    QList<DayTotal> days(int days);
    QList<Flight> recent();

private:
    template <typename T> struct Kept {
        T value;
        QElapsedTimer age; // invalid: nothing kept
    };
    template <typename T, typename Read> static const T &fresh(Kept<T> &kept, qint64 max_ms, Read read);

    StatsQueries queries_;
    Kept<QList<PilotOnline>> online_;
    Kept<QList<PilotTotal>> pilots_;
    QHash<int, Kept<QList<DayTotal>>> days_; // by the number of days asked, at most max_days
    Kept<QList<Flight>> recent_;
};
