#pragma once
// Each pilot's closed flights summed, in the table pilot_totals, so that the statistics page
// reads one row per pilot instead of summing the whole history for every visitor. The mirror
// keeps it beside every close of a flight by recomputing the pilot's row from history (which
// reads the `name` key alone), never by adding to it: an event written twice then leaves the
// row as once. What other writers change in history is noted by triggers in pilot_changes
// (see schema_check) and recounted by the database worker between its groups.
#include "db/connection.h"
#include "db/table_sql.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace qvt {

// A pilot's closed flights summed, as the table holds them. Records from older versions may
// hold negative lengths, which count as none; a pilot is last seen when the latest flight
// ended, and last_start is when the latest flight began.
#define PILOT_TOTALS_SUMS                                                                                              \
    "COUNT(*) AS flights, SUM(GREATEST(TIME_TO_SEC(time_sum), 0)) AS seconds, "                                        \
    "MIN(TIMESTAMP(`date`, time_in)) AS first_seen, MAX(TIMESTAMP(`date`, time_in)) AS last_start, "                   \
    "MAX(TIMESTAMP(`date`, time_in) + INTERVAL GREATEST(TIME_TO_SEC(time_sum), 0) SECOND) AS last_seen "
#define PILOT_TOTALS_SELECT "SELECT name, " PILOT_TOTALS_SUMS "FROM history WHERE " FLIGHT_IS_CLOSED

namespace pilot_totals {

// The body after "CREATE TABLE IF NOT EXISTS `db`.pilot_totals": made and filled in one
// statement, so a table that exists was filled. The keys give the leaderboard's first page in
// each order without sorting every pilot.
inline constexpr char table_body[] =
    "(name VARCHAR(32) NOT NULL PRIMARY KEY, flights INT UNSIGNED NOT NULL, seconds BIGINT UNSIGNED NOT NULL, "
    "first_seen DATETIME NOT NULL, last_start DATETIME NOT NULL, last_seen DATETIME NOT NULL, "
    "KEY by_time (seconds DESC, name), KEY by_flights (flights DESC, name), KEY by_last (last_seen DESC, name)) "
    "ENGINE=InnoDB DEFAULT CHARSET=cp1251 COLLATE=cp1251_bin " PILOT_TOTALS_SELECT " GROUP BY name";

// Every pilot at once, for a table filled by other means than the mirror.
inline constexpr std::string_view recount_all_sql = "REPLACE INTO pilot_totals " PILOT_TOTALS_SELECT " GROUP BY name;";

// A statement and its values, made for a number of pilots known only when it runs.
struct Bound {
    QByteArray sql;
    std::vector<QByteArray> values;
    std::vector<QByteArrayView> views() const { return {values.begin(), values.end()}; }
};

// A close of a pilot's flights at a moment ("YYYY-MM-DD HH:MM:SS", as it was written).
using Close = std::pair<QByteArray, QByteArray>;

// The rows of the pilots whose flights some closes ended. Only a pilot with a flight that
// survived its close (one that ended at that moment is still there) is summed again: a close
// whose flight was pruned as too short changed nothing that was counted. A pilot left with no
// closed flight at all loses the row. Both may run again and leave the table as once.
std::vector<Bound> after_closes(const std::vector<Close> &closes);
// The rows of these pilots summed again whatever happened to their flights.
std::vector<Bound> recount(const QList<QByteArray> &names);

// The notes the triggers on history leave when anyone but the mirror changes a closed flight
// (a pilot's name and how many changes it has seen).
inline constexpr char changes_table_body[] = "(name VARCHAR(32) NOT NULL PRIMARY KEY, seen BIGINT UNSIGNED NOT NULL) "
                                             "ENGINE=InnoDB DEFAULT CHARSET=cp1251 COLLATE=cp1251_bin";
// Marks the session as the mirror's: the triggers leave its changes to the mirror's own recount.
inline constexpr std::string_view mirror_session_sql = "SET @skyvex_mirror = 1;";

// Sums again the pilots the notes name and takes the notes that were summed, a batch at a time;
// a note changed meanwhile stays for the next time. Returns how many pilots were summed again;
// nothing when the database has no notes table. Throws DbError.
std::int64_t recount_noted(Connection &connection);

// Compares the totals of the next `pilots` pilots after `cursor` (by name, reading only their
// flights by the `name` key) with their flights, sums again those that differ and moves the
// cursor on, back to the start after the last pilot. A database whose account could not add
// the triggers is kept right this way, a slice at a time, and so is what the triggers cannot
// see. Returns how many pilots were summed again. Throws DbError.
std::int64_t recount_differing(Connection &connection, QByteArray &cursor, int pilots);

// Sums every pilot again and returns how many rows changed (added, altered or removed). Throws
// DbError.
std::int64_t recount_everything(Connection &connection);

} // namespace pilot_totals

} // namespace qvt
