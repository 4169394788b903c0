#pragma once
// The statements of the tables the feed is mirrored into (online, cur_mission, history), and the
// one test of an open flight, which the mirror and the statistics page's queries share.
#include <QtGlobal>
#include <string_view>

namespace qvt {

// A flight record is open while its time_out holds this: the game server's flights are closed
// a second after midnight sharp rather than at it (Mirror::closing_moment).
#define OPEN_TIME_OUT "'00:00:00'"
#define FLIGHT_IS_OPEN "time_out = " OPEN_TIME_OUT
#define FLIGHT_IS_CLOSED "time_out <> " OPEN_TIME_OUT

namespace table_sql {

// A flight's length runs from its date and start to the moment it closed, so a flight across
// midnight keeps its true length; it is held within the TIME type's range so that storing it
// cannot fail.
#define LENGTH_UNTIL_MOMENT                                                                                            \
    "SEC_TO_TIME(GREATEST(-3020399, LEAST(3020399, TIMESTAMPDIFF(SECOND, TIMESTAMP(`date`, time_in), ?))))"
// Only flights that began at or before the moment of the close: a record replayed late never
// ends a flight that began after it.
#define BEGAN_BY_MOMENT " AND TIMESTAMP(`date`, time_in) <= ?"

// A pilot's leave ends his open flight; so does his join, which ends whatever flight of his is
// still open: one he has changed coalition or aircraft out of, or one a restart left behind,
// which the roster (emptied at start-up) no longer shows. Either way a pilot never holds two
// open flights.
inline constexpr std::string_view close_pilot_sql = "UPDATE history SET time_out=?, time_sum=" LENGTH_UNTIL_MOMENT
                                                    " WHERE name=? AND " FLIGHT_IS_OPEN BEGAN_BY_MOMENT ";";
inline constexpr std::string_view close_all_sql =
    "UPDATE history SET time_out=?, time_sum=" LENGTH_UNTIL_MOMENT " WHERE " FLIGHT_IS_OPEN BEGAN_BY_MOMENT ";";
inline constexpr std::string_view prune_pilot_sql =
    "DELETE FROM history WHERE name=? AND " FLIGHT_IS_CLOSED " AND time_sum<'00:02:00';";
inline constexpr std::string_view prune_all_sql =
    "DELETE FROM history WHERE " FLIGHT_IS_CLOSED " AND time_sum<'00:02:00';";
// A flight opens once for its pilot and moment, whether or not it has closed since. Its side and
// its mission run are NULL when not known (an empty value): the run is the one loaded at the
// moment given.
inline constexpr std::string_view open_flight_sql =
    "INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum, side, run_id) SELECT ?, ?, ?, ?, "
    "" OPEN_TIME_OUT ", " OPEN_TIME_OUT ", NULLIF(?, ''), (SELECT id FROM mission_runs WHERE loaded = NULLIF(?, '')) "
    "FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM history WHERE name=? AND `date`=? AND time_in=?);";
// The same, for a database whose account could not add the side and run columns.
inline constexpr std::string_view older_open_flight_sql =
    "INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) SELECT ?, ?, ?, ?, " OPEN_TIME_OUT
    ", " OPEN_TIME_OUT " FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM history WHERE name=? AND `date`=? AND time_in=?);";
inline constexpr std::string_view join_sql = "INSERT INTO online (name, coalition, aircraft) VALUES (?, ?, ?) "
                                             "ON DUPLICATE KEY UPDATE "
                                             "coalition=VALUES(coalition), aircraft=VALUES(aircraft);";
inline constexpr std::string_view leave_sql = "DELETE FROM online WHERE name=?;";
inline constexpr std::string_view empty_roster_sql = "DELETE FROM online;";
inline constexpr std::string_view clear_mission_sql = "DELETE FROM cur_mission;";
// The table holds at most one row: written again, the mission is not doubled.
inline constexpr std::string_view mission_sql =
    "INSERT INTO cur_mission (mission) SELECT ? FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM cur_mission);";
// The bytes mission_runs keeps of a mission's name.
inline constexpr qsizetype max_mission_bytes = 255;
// A mission's load ends the runs loaded before it and starts its own. A run is known by the
// moment it was loaded, so written again it is not doubled (of two loads in one second the
// later name stays), and a load written late never ends a run that began after it.
inline constexpr std::string_view end_runs_before_sql =
    "UPDATE mission_runs SET ended=? WHERE ended IS NULL AND loaded < ?;";
inline constexpr std::string_view start_run_sql =
    "INSERT INTO mission_runs (mission, loaded) VALUES (?, ?) ON DUPLICATE KEY UPDATE mission=VALUES(mission);";
// The game server's disconnection and the program's stop end the runs loaded by their moment.
inline constexpr std::string_view end_runs_sql = "UPDATE mission_runs SET ended=? WHERE ended IS NULL AND loaded <= ?;";
// Runs a crash left open end when the program was last known alive, never before they began.
inline constexpr std::string_view end_left_runs_sql =
    "UPDATE mission_runs SET ended=GREATEST(loaded, ?) WHERE ended IS NULL;";
inline constexpr std::string_view open_pilots_sql = "SELECT name FROM history WHERE " FLIGHT_IS_OPEN " GROUP BY name;";
// A flight's length is held within the TIME type's 35 days: the flights a close ended began in
// that span before it (older ones are among the open flights read before the close).
inline constexpr std::string_view closed_pilots_sql = "SELECT name FROM history WHERE time_out=? AND `date` BETWEEN "
                                                      "DATE(?) - INTERVAL 35 DAY AND DATE(?) GROUP BY name;";
// Flights a crash left open: each ends at the last moment the program was known alive, or at
// its own start when it began after that moment, with the length 0 the prune takes: never later
// than the program can vouch for, never before the flight began. One that began at midnight
// sharp ends a second later, not at the mark of an open flight.
inline constexpr std::string_view close_left_sql =
    "UPDATE history SET time_out=IF(TIMESTAMP(`date`, time_in) <= ?, ?, IF(time_in = " OPEN_TIME_OUT
    ", '00:00:01', time_in)), time_sum=SEC_TO_TIME(GREATEST(0, LEAST(3020399, TIMESTAMPDIFF(SECOND, "
    "TIMESTAMP(`date`, time_in), ?)))) WHERE " FLIGHT_IS_OPEN ";";
inline constexpr std::string_view open_after_sql =
    "SELECT COUNT(*) FROM history WHERE " FLIGHT_IS_OPEN " AND TIMESTAMP(`date`, time_in) > ?;";

} // namespace table_sql

} // namespace qvt
