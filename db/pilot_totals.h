#pragma once
// Each pilot's closed flights summed, in the table pilot_totals, so that the statistics page
// reads one row per pilot instead of summing the whole history for every visitor. The mirror
// keeps it beside every close and prune of a flight by recomputing the pilot's row from
// history (which reads the `name` key alone), never by adding to it: an event written twice
// then leaves the row as once.
#include "db/table_sql.h"

#include <string_view>

namespace qvt {

// The row of each pilot with closed flights, as the table holds it. Records from older
// versions may hold negative lengths, which count as none; a pilot is last seen when the
// latest flight ended, and last_start is when the latest flight began.
#define PILOT_TOTALS_SELECT                                                                                            \
    "SELECT name, COUNT(*) AS flights, SUM(GREATEST(TIME_TO_SEC(time_sum), 0)) AS seconds, "                           \
    "MIN(TIMESTAMP(`date`, time_in)) AS first_seen, MAX(TIMESTAMP(`date`, time_in)) AS last_start, "                   \
    "MAX(TIMESTAMP(`date`, time_in) + INTERVAL GREATEST(TIME_TO_SEC(time_sum), 0) SECOND) AS last_seen "               \
    "FROM history WHERE " FLIGHT_IS_CLOSED

namespace pilot_totals {

// The body after "CREATE TABLE IF NOT EXISTS `db`.pilot_totals": made and filled in one
// statement, so a table that exists was filled. The keys give the leaderboard's first page in
// each order without sorting every pilot.
inline constexpr char table_body[] =
    "(name VARCHAR(32) NOT NULL PRIMARY KEY, flights INT UNSIGNED NOT NULL, seconds BIGINT UNSIGNED NOT NULL, "
    "first_seen DATETIME NOT NULL, last_start DATETIME NOT NULL, last_seen DATETIME NOT NULL, "
    "KEY by_time (seconds DESC, name), KEY by_flights (flights DESC, name), KEY by_last (last_seen DESC, name)) "
    "ENGINE=InnoDB DEFAULT CHARSET=cp1251 COLLATE=cp1251_bin " PILOT_TOTALS_SELECT " GROUP BY name";

// A pilot whose flights were all pruned has no row: the old one goes first.
inline constexpr std::string_view forget_sql = "DELETE FROM pilot_totals WHERE name=?;";
// Every pilot at once, for a table filled by other means than the mirror.
inline constexpr std::string_view recount_all_sql = "REPLACE INTO pilot_totals " PILOT_TOTALS_SELECT " GROUP BY name;";
inline constexpr std::string_view recount_sql =
    "INSERT INTO pilot_totals " PILOT_TOTALS_SELECT " AND name=? GROUP BY name;";

} // namespace pilot_totals

} // namespace qvt
