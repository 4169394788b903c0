#pragma once
// The statistics page's reads, on a connection of its own. Nothing a visitor sends reaches a
// statement: the statements are fixed, and request parameters only choose how much of a
// result to keep. Every cell is checked and cut to size, since the tables may hold anything.
#include "db/connection.h"
#include "web/stats_data.h"

class StatsQueries {
public:
    // Most rows any list holds: keeps every answer bounded whatever the tables hold.
    static constexpr int max_online = 500;
    static constexpr int max_pilots = 1000;
    static constexpr int max_days = 366;
    static constexpr int recent_count = 20;

    explicit StatsQueries(DbSettings settings);

    // Each throws DbError when the database fails.
    QList<PilotOnline> online();
    // Pilots by total length of closed flights, longest first; at most `limit` (<= max_pilots).
    QList<PilotTotal> pilots(int limit);
    // One entry per day for the last `days` days (<= max_days) up to the database's today,
    // oldest first, days without flights included.
    QList<DayTotal> days(int days);
    // The latest closed flights, newest first.
    QList<Flight> recent();

private:
    Connection connection_;
};
