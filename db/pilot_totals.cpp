/*
 * Brings the rows of pilot_totals back into agreement with the closed flights in history.
 * after_closes and recount only build statements with their values and leave running them to the
 * caller. The noted and differing recounts first find which pilots to sum, then run recount's
 * statements in a transaction of their own; the full recount uses fixed statements instead. Each
 * path pairs a REPLACE, which writes fresh sums, with a DELETE for pilots who have no closed
 * flight left.
 */
#include "db/pilot_totals.h"

#include <mysqld_error.h>

namespace qvt::pilot_totals {

namespace {

// "?, ?, ?" for n values.
QByteArray marks(std::size_t n)
{
    // For n = 0 the text would be empty, and IN () does not parse, so both builders return early
    // on empty input.
    QByteArray text;
    text.reserve(qsizetype(n) * 3);
    for (std::size_t i = 0; i < n; ++i)
        text += i == 0 ? "?" : ", ?";
    return text;
}

// A pilot left without any closed flight has no row.
Bound forget_emptied(const QList<QByteArray> &names)
{
    Bound bound;
    // The grouped REPLACE yields no row for a pilot without closed flights, so it cannot remove a
    // stale one; this DELETE does, and spares listed pilots who still have a closed flight.
    bound.sql = "DELETE FROM pilot_totals WHERE name IN (" + marks(std::size_t(names.size())) +
                ") AND NOT EXISTS (SELECT 1 FROM history WHERE history.name = pilot_totals.name AND " FLIGHT_IS_CLOSED
                ");";
    bound.values.assign(names.begin(), names.end());
    return bound;
}

// The notes taken per transaction: one IN list each, of a size the server reads at once.
constexpr int notes_at_once = 500;

} // namespace

std::vector<Bound> after_closes(const std::vector<Close> &closes)
{
    if (closes.empty())
        return {};
    QList<QByteArray> names;
    Bound summed;
    // The pilots whose close left a flight that ended at its moment, each read by the `name`
    // key; they come first, so each pilot's flights are summed through the same key.
    summed.sql =
        "REPLACE INTO pilot_totals SELECT h.name, " PILOT_TOTALS_SUMS "FROM (SELECT DISTINCT name FROM history WHERE ";
    for (std::size_t i = 0; i < closes.size(); ++i) {
        const auto &[name, moment] = closes[i];
        if (!names.contains(name))
            names << name;
        summed.sql += i == 0 ? "(name = ? AND time_out = ?)" : " OR (name = ? AND time_out = ?)";
        summed.values.push_back(name);
        // From "2024-05-01 21:40:07" this keeps "21:40:07", as time_out is matched by time of day
        // alone. A flight that ended at that time on another day matches too, which only sums the
        // pilot again to the same figures.
        summed.values.push_back(moment.mid(11));
    }
    // DISTINCT gives the join one row per pilot. Without it, a pilot with five closed flights, two
    // of them matching, would have each flight joined twice and be counted with ten.
    summed.sql +=
        ") AS closed STRAIGHT_JOIN history h ON h.name = closed.name WHERE " FLIGHT_IS_CLOSED " GROUP BY h.name;";
    return {forget_emptied(names), std::move(summed)};
}

std::vector<Bound> recount(const QList<QByteArray> &names)
{
    if (names.isEmpty())
        return {};
    Bound summed;
    summed.sql = "REPLACE INTO pilot_totals " PILOT_TOTALS_SELECT " AND name IN (" + marks(std::size_t(names.size())) +
                 ") GROUP BY name;";
    summed.values.assign(names.begin(), names.end());
    return {forget_emptied(names), std::move(summed)};
}

std::int64_t recount_noted(Connection &connection)
{
    std::int64_t recounted = 0;
    for (;;) {
        std::vector<Row> notes;
        try {
            notes =
                connection.select("SELECT name, seen FROM pilot_changes LIMIT " + std::to_string(notes_at_once) + ";");
        } catch (const DbError &error) {
            if (error.code() == ER_NO_SUCH_TABLE)
                return recounted; // a database whose account could not add the notes
            throw;
        }
        if (notes.empty())
            return recounted;
        QList<QByteArray> names;
        // Each note is taken by name and count together: one read at seen = 3 and raised to 4
        // before this DELETE runs no longer matches, and stays.
        Bound taken;
        taken.sql = "DELETE FROM pilot_changes WHERE ";
        for (const Row &note : notes) {
            if (note.size() < 2 || !note[0] || !note[1])
                continue;
            taken.sql += names.isEmpty() ? "(name = ? AND seen = ?)" : " OR (name = ? AND seen = ?)";
            names << *note[0];
            taken.values.push_back(*note[0]);
            taken.values.push_back(*note[1]);
        }
        taken.sql += ';';
        // The new sums and the removal of their notes share one transaction, so a failure keeps
        // the notes and the pilots are summed on a later call.
        connection.begin();
        try {
            connection.execute(mirror_session_sql);
            for (const Bound &bound : recount(names)) {
                const auto values = bound.views();
                connection.queue(bound.sql.toStdString(), values);
            }
            // A note seen again since it was read is not taken: its change is summed next time.
            const auto values = taken.views();
            connection.queue(taken.sql.toStdString(), values);
            connection.commit();
        } catch (...) {
            connection.rollback();
            throw;
        }
        recounted += names.size();
        // A batch below the limit was the last: 1,200 notes go as 500, 500 and 200. After exactly
        // 500 the loop reads once more and ends on the empty answer.
        if (notes.size() < std::size_t(notes_at_once))
            return recounted;
    }
}

std::int64_t recount_differing(Connection &connection, QByteArray &cursor, int pilots)
{
    // Where the slice ends: the `pilots`-th pilot with a closed flight after the cursor, read in
    // the key's order; none when fewer are left, and the slice runs to the end.
    const std::string limit = std::to_string(std::max(1, pilots));
    const std::vector<Row> ends = connection.select(
        "SELECT MAX(name), COUNT(*) FROM (SELECT name FROM history WHERE name > ? AND " FLIGHT_IS_CLOSED
        " GROUP BY name ORDER BY name LIMIT " +
            limit + ") AS slice;",
        {cursor});
    // With pilots = 100, a count of 100 ends the slice at its largest name, while 63 means the
    // flights ran out. The slice then has no upper bound, so totals rows that sort after the last
    // pilot with flights are checked too.
    const bool to_the_end = ends.empty() || ends[0].size() < 2 || !ends[0][1] || ends[0][1]->toInt() < pilots;
    const QByteArray end = to_the_end || !ends[0][0] ? QByteArray() : *ends[0][0];
    const char *upto = to_the_end ? "" : " AND name <= ?";
    const auto bounds = [&](std::initializer_list<QByteArrayView> more = {}) {
        std::vector<QByteArrayView> values{cursor};
        if (!to_the_end)
            values.push_back(end);
        values.insert(values.end(), more.begin(), more.end());
        return values;
    };
    QList<QByteArray> differing;
    const std::string summed_slice = std::string("SELECT summed.name FROM (" PILOT_TOTALS_SELECT " AND name > ?") +
                                     upto +
                                     " GROUP BY name) AS summed LEFT JOIN pilot_totals kept ON kept.name = summed.name "
                                     "WHERE kept.name IS NULL OR kept.flights <> summed.flights OR kept.seconds <> "
                                     "summed.seconds OR kept.first_seen <> summed.first_seen OR kept.last_start <> "
                                     "summed.last_start OR kept.last_seen <> summed.last_seen;";
    // The first query starts from closed flights and cannot see a row whose pilot has none; this
    // one finds those. No pilot can appear in both, so the size of the list counts each once.
    const std::string orphans =
        std::string("SELECT name FROM pilot_totals WHERE name > ?") + upto +
        " AND NOT EXISTS (SELECT 1 FROM history WHERE history.name = pilot_totals.name AND " FLIGHT_IS_CLOSED ");";
    for (const std::string &sql : {summed_slice, orphans}) {
        const std::vector<QByteArrayView> values = bounds();
        for (const Row &row : connection.select(sql, values))
            if (!row.empty() && row[0])
                differing << *row[0];
    }
    // The values bound above are views of the cursor, so it moves only after both reads. It moves
    // before the write, so pilots whose recount fails are compared again on the next round.
    cursor = end;
    if (differing.isEmpty())
        return 0;
    connection.begin();
    try {
        connection.execute(mirror_session_sql);
        for (const Bound &bound : recount(differing)) {
            const auto values = bound.views();
            connection.queue(bound.sql.toStdString(), values);
        }
        connection.commit();
    } catch (...) {
        connection.rollback();
        throw;
    }
    return differing.size();
}

std::int64_t recount_everything(Connection &connection)
{
    static constexpr char differing[] =
        "SELECT (SELECT COUNT(*) FROM (" PILOT_TOTALS_SELECT " GROUP BY name) AS summed "
        "LEFT JOIN pilot_totals kept ON kept.name = summed.name WHERE kept.name IS NULL OR "
        "kept.flights <> summed.flights OR kept.seconds <> summed.seconds OR kept.first_seen <> summed.first_seen OR "
        "kept.last_start <> summed.last_start OR kept.last_seen <> summed.last_seen) + "
        "(SELECT COUNT(*) FROM pilot_totals WHERE NOT EXISTS (SELECT 1 FROM history WHERE history.name = "
        "pilot_totals.name AND " FLIGHT_IS_CLOSED "));";
    connection.begin();
    try {
        connection.execute(mirror_session_sql);
        // Read under the transaction that writes: what it counts is what it changes.
        const std::vector<Row> rows = connection.select(differing);
        const std::int64_t changed = rows.empty() || rows[0].empty() || !rows[0][0] ? 0 : rows[0][0]->toLongLong();
        // Only the differing rows are counted, but one is enough to sum everybody again: with 3 of
        // 2,000 rows wrong, all are replaced and 3 is returned. With none, the transaction ends
        // without writing.
        if (changed > 0) {
            connection.execute("DELETE FROM pilot_totals WHERE NOT EXISTS (SELECT 1 FROM history WHERE history.name = "
                               "pilot_totals.name AND " FLIGHT_IS_CLOSED ");");
            connection.execute(recount_all_sql);
        }
        connection.commit();
        return changed;
    } catch (...) {
        connection.rollback();
        throw;
    }
}

} // namespace qvt::pilot_totals
