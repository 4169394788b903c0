#pragma once
// The statistics page's reads, on a connection of its own. Nothing a visitor sends reaches a
// statement: the statements are fixed, and request parameters only choose how much of a
// result to keep. Every cell is checked and cut to size, since the tables may hold anything.
#include "db/connection.h"
#include "web/page/page_clock.h"
#include "web/page/stats_data.h"
#include "web/page/stats_period.h"

#include <QDate>
#include <QElapsedTimer>
#include <map>

namespace qvt {

class StatsQueries {
public:
    // Most rows any list holds: keeps every answer bounded whatever the tables hold.
    static constexpr int max_online = 500;
    static constexpr int max_pilots = 1000;
    static constexpr int max_days = 366;
    static constexpr int recent_count = 20;
    static constexpr int max_aircraft = 200;
    // The days series is read this many days per statement.
    static constexpr int chunk_days = 31;
    // All time's aircraft are summed this many days of history per statement.
    static constexpr int aircraft_span_days = 92;
    static constexpr qint64 old_span_ms = 600000;

    // Times are given in clock's zone, moved from the database server's wall clock.
    explicit StatsQueries(DbSettings settings, PageClock clock = {});

    // Each throws DbError when the database fails.
    QList<PilotOnline> online();
    // Pilots by total length of closed flights, longest first; at most `limit` (<= max_pilots).
    QList<PilotTotal> pilots(int limit);
    // One entry per day of the page's zone for the last `days` days (<= max_days) up to its
    // today, oldest first, days without flights included.
    QList<DayTotal> days(int days);
    // The latest closed flights, newest first.
    QList<Flight> recent();
    // Closed flights and their length per aircraft over the period, longest first; at most
    // max_aircraft.
    QList<AircraftTotal> aircraft(StatsPeriod period);
    // Closed flights and their length per side over the last 30 days, most time first.
    QList<SideTotal> sides();

    // Makes a statement in progress fail at once; the only call from another thread.
    void abort() { connection_.abort(); }
    // The reads' thread, the connection's one user; abort() alone may come from elsewhere.
    void bind_thread(const QThread *thread) { connection_.bind(thread); }

private:
    // A database time ("2024-05-01T17:15:00", its server's clock) in the page's zone.
    QByteArray when(const QByteArray &server_time);
    QList<AircraftTotal> all_aircraft();
    // The start of the page's day days_back before today, in the database's clock.
    QByteArray since(int days_back);

    // One span of history's aircraft sums, as all_aircraft read it.
    struct AircraftSpan {
        QList<AircraftTotal> sums;
        QElapsedTimer read;
    };

    Connection connection_;
    PageClock clock_;
    std::map<QDate, AircraftSpan> aircraft_spans_; // by the span's first day
};

} // namespace qvt
