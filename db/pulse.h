#pragma once
// The server's pulse: how many pilots were online, a row for each minute in which the count
// changed (its highest count and the count at its last change, which holds until the next row),
// and the game server's connected periods. Minutes older than a number of days are summed into
// one row an hour, so that a year of it is at most a few hundred thousand rows. Every write is
// known by its moment: written again, it leaves the rows as once.
#include "db/connection.h"

#include <QByteArray>
#include <map>
#include <string_view>
#include <vector>

namespace qvt::pulse {

// The count online that moments of one minute saw: the highest, and the last.
struct Minute {
    std::int32_t peak = 0;
    std::int32_t closing = 0;
};

// Minutes by their start ("YYYY-MM-DD HH:MM:00"), as a group collects them.
using Minutes = std::map<QByteArray, Minute>;

// Takes the count online at a moment ("YYYY-MM-DD HH:MM:SS") into its minute; counts beyond the
// column's range are held at its top.
void note(Minutes &minutes, const QByteArray &moment, std::int32_t online);
// The statement that writes the minutes, with its values; nothing for none.
struct Written {
    QByteArray sql;
    std::vector<QByteArray> values;
};
Written write(const Minutes &minutes);

// A connection opens its period and ends any left open before it (a disconnection never told);
// a disconnection and the program's stop end the periods opened by their moment; a crash's are
// ended when the program was last known alive, never before they began.
inline constexpr std::string_view end_periods_before_sql =
    "UPDATE server_periods SET disconnected=? WHERE disconnected IS NULL AND connected < ?;";
inline constexpr std::string_view open_period_sql =
    "INSERT INTO server_periods (connected) VALUES (?) ON DUPLICATE KEY UPDATE connected=connected;";
inline constexpr std::string_view end_periods_sql =
    "UPDATE server_periods SET disconnected=? WHERE disconnected IS NULL AND connected <= ?;";
inline constexpr std::string_view end_left_periods_sql =
    "UPDATE server_periods SET disconnected=GREATEST(connected, ?) WHERE disconnected IS NULL;";

// Sums the minutes older than `days` (whole hours of the server's clock) into pulse_hours and
// removes them, in one transaction. Returns how many minutes were summed. Throws DbError.
std::int64_t sum_older(Connection &connection, int days);

} // namespace qvt::pulse
