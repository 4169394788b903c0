/*
 * Keeps the number of pilots online by the minute and thins it out with age. Counts are first
 * gathered in memory, one entry per minute, then written as a single multi-row statement. Later,
 * old minutes are folded into hourly rows and deleted in the same transaction.
 */
#include "db/pulse.h"

#include <algorithm>

namespace qvt::pulse {

namespace {

constexpr std::int32_t max_count = 65535; // SMALLINT UNSIGNED

// The start of the hour `days` before the server's now: minutes before it are summed.
constexpr char cutoff[] = "DATE_FORMAT(NOW() - INTERVAL ? DAY, '%Y-%m-%d %H:00:00')";

} // namespace

void note(Minutes &minutes, const QByteArray &moment, std::int32_t online)
{
    const std::int32_t count = std::clamp(online, 0, max_count);
    // A moment of 21:40:37 falls under 21:40:00. Counts of 12, 15 and 9 in that minute leave peak
    // 15 and closing 9, so they must be noted in the order they happened.
    const auto [at, added] = minutes.try_emplace(moment.left(16) + ":00", Minute{count, count});
    if (!added) {
        at->second.peak = std::max(at->second.peak, count);
        at->second.closing = count;
    }
}

Written write(const Minutes &minutes)
{
    Written out;
    // VALUES without a row does not parse, so no minutes give an empty statement, which the caller
    // must not run.
    if (minutes.empty())
        return out;
    out.sql = "INSERT INTO pulse (minute, peak, closing) VALUES ";
    bool first = true;
    for (const auto &[minute, seen] : minutes) {
        out.sql += first ? "(?, ?, ?)" : ", (?, ?, ?)";
        first = false;
        out.values.push_back(minute);
        out.values.push_back(QByteArray::number(seen.peak));
        out.values.push_back(QByteArray::number(seen.closing));
    }
    // Nothing is added up, so writing the same minutes twice leaves the same row.
    out.sql += " ON DUPLICATE KEY UPDATE peak=GREATEST(peak, VALUES(peak)), closing=VALUES(closing);";
    return out;
}

std::int64_t sum_older(Connection &connection, int days)
{
    const QByteArray n = QByteArray::number(days);
    connection.begin();
    try {
        // An hour's count at its end is its last minute's.
        connection.execute(std::string("INSERT INTO pulse_hours (hour, peak, closing) SELECT DATE_FORMAT(minute, "
                                       "'%Y-%m-%d %H:00:00') AS at_hour, MAX(peak), CAST(SUBSTRING_INDEX("
                                       "GROUP_CONCAT(closing ORDER BY minute DESC), ',', 1) AS UNSIGNED) FROM pulse "
                                       "WHERE minute < ") +
                               cutoff +
                               " GROUP BY at_hour ON DUPLICATE KEY UPDATE peak=GREATEST(pulse_hours.peak, "
                               "VALUES(peak)), closing=VALUES(closing);",
                           {n});
        connection.execute(std::string("DELETE FROM pulse WHERE minute < ") + cutoff + ";", {n});
        // This counts the minute rows deleted, not the hours written, and is read before COMMIT
        // becomes the latest statement.
        const auto summed = std::int64_t(connection.affected_rows());
        connection.commit();
        return summed;
    } catch (...) {
        try {
            connection.rollback();
        } catch (const DbError &) {
            // The connection is gone, and the transaction with it.
        }
        throw;
    }
}

} // namespace qvt::pulse
