/*
 * Collects single-pilot statements and queues them on the connection grouped by kind. hold()
 * recognises a statement by its text, copies its values into that kind's list and records in
 * last_step_ how far the pilot has got; a statement that does not come later than his last makes
 * it call send() first. send() empties the lists in the order of Step, which keeps each pilot's
 * own statements in sequence. The lists and last_step_ describe the same run, so they are filled
 * and emptied together.
 */
#include "db/statement_batch.h"

#include "db/table_sql.h"

namespace qvt {

using namespace table_sql;

namespace {

// The keys compare names as cp1251_bin does, which ignores trailing spaces: "A" and "A " are
// one pilot to the tables, and so to the run.
QByteArray pilot_key(QByteArrayView name)
{
    while (!name.isEmpty() && name.back() == ' ')
        name.chop(1);
    return name.toByteArray();
}

// Repeats one row's placeholders with commas between: 3 rows of "?" give "?, ?, ?". The count must
// match the values bound beside it.
QByteArray list_of(std::size_t rows, const char *row)
{
    QByteArray text;
    for (std::size_t i = 0; i < rows; ++i)
        text += (i == 0 ? "" : ", ") + QByteArray(row);
    return text;
}

void send_one(Connection &connection, const QByteArray &sql, const std::vector<QByteArrayView> &values)
{
    connection.queue(std::string_view(sql.constData(), std::size_t(sql.size())), values);
}

// Each pilot's open flights that began by his own moment end at it, as close_pilot_sql ends one
// pilot's.
void send_closes(Connection &connection, const std::vector<QByteArray> &flat, std::size_t rows)
{
    QByteArray sql = "UPDATE history h JOIN (";
    // Only the first SELECT names the columns and sets the collation; the rows joined by UNION ALL
    // take both from it. Each row binds name, time and moment, in that order. A pilot has at most
    // one row here, so no flight is matched with two closes.
    for (std::size_t i = 0; i < rows; ++i)
        sql += i == 0 ? "SELECT ? COLLATE cp1251_bin AS name, ? AS time_out, CAST(? AS DATETIME) AS moment"
                      : " UNION ALL SELECT ?, ?, CAST(? AS DATETIME)";
    sql += ") AS v ON h.name = v.name SET h.time_out = v.time_out, h.time_sum = SEC_TO_TIME(GREATEST(-3020399, "
           "LEAST(3020399, TIMESTAMPDIFF(SECOND, TIMESTAMP(h.`date`, h.time_in), v.moment)))) "
           "WHERE h.time_out = " OPEN_TIME_OUT " AND TIMESTAMP(h.`date`, h.time_in) <= v.moment;";
    send_one(connection, sql, {flat.begin(), flat.end()});
}

} // namespace

bool StatementBatch::hold(Connection &connection, std::string_view sql, std::initializer_list<QByteArrayView> values)
{
    const QByteArrayView *value = values.begin();
    Step step;
    // The pilot's name stands at a different place in each statement: the close binds its time and
    // moment first, the opening its date.
    QByteArrayView name;
    // The statements are told apart by their texts, never by where the texts lie: a build may
    // keep a copy of a literal in each file that uses it (the sanitizers' build does).
    if (sql == leave_sql)
        step = Leave, name = value[0];
    else if (sql == close_pilot_sql)
        step = Close, name = value[2];
    else if (sql == prune_pilot_sql)
        step = Prune, name = value[0];
    else if (sql == join_sql)
        step = Join, name = value[0];
    else if (sql == open_flight_sql)
        step = Open, name = value[1];
    else
        return false;
    const QByteArray key = pilot_key(name);
    // An equal step ends the run too, since a kind holds one statement per pilot. After Close (1)
    // and Open (4), another Close finds 4 >= 1 and sends; Leave then Join goes on in the same run.
    // The step is recorded only afterwards, because send() clears last_step_.
    if (const auto last = last_step_.constFind(key); last != last_step_.cend() && *last >= step)
        send(connection);
    last_step_.insert(key, step);
    switch (step) {
    case Leave: leaves_.push_back(name.toByteArray()); break;
    // The close's fourth value, the moment again, is not kept: send() binds the one moment twice.
    case Close: closes_.push_back({name.toByteArray(), value[0].toByteArray(), value[1].toByteArray()}); break;
    case Prune: prunes_.push_back(name.toByteArray()); break;
    case Join: joins_.push_back({value[0].toByteArray(), value[1].toByteArray(), value[2].toByteArray()}); break;
    case Open: {
        std::array<QByteArray, 9> row;
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = value[i].toByteArray();
        opens_.push_back(std::move(row));
        break;
    }
    }
    return true;
}

void StatementBatch::send(Connection &connection)
{
    if (empty())
        return;
    // Taken first: a failure below leaves a run that the group's rollback throws away anyway.
    const auto leaves = std::exchange(leaves_, {}), prunes = std::exchange(prunes_, {});
    const auto closes = std::exchange(closes_, {});
    const auto joins = std::exchange(joins_, {});
    const auto opens = std::exchange(opens_, {});
    last_step_.clear();

    if (leaves.size() == 1)
        connection.queue(leave_sql, {leaves[0]});
    else if (!leaves.empty())
        send_one(connection, "DELETE FROM online WHERE name IN (" + list_of(leaves.size(), "?") + ");",
                 {leaves.begin(), leaves.end()});
    if (closes.size() == 1) {
        const ClosedRow &c = closes[0];
        connection.queue(close_pilot_sql, {c.time, c.moment, c.name, c.moment});
    } else if (!closes.empty()) {
        std::vector<QByteArray> flat;
        for (const ClosedRow &c : closes)
            flat.insert(flat.end(), {c.name, c.time, c.moment});
        send_closes(connection, flat, closes.size());
    }
    // Prunes follow the closes, which set the lengths tested here: a flight just closed at
    // 00:01:59 goes, one of 00:02:00 stays.
    if (prunes.size() == 1)
        connection.queue(prune_pilot_sql, {prunes[0]});
    else if (!prunes.empty())
        send_one(connection,
                 "DELETE FROM history WHERE name IN (" + list_of(prunes.size(), "?") +
                     ") AND " FLIGHT_IS_CLOSED " AND time_sum<'00:02:00';",
                 {prunes.begin(), prunes.end()});
    if (joins.size() == 1)
        connection.queue(join_sql, {joins[0][0], joins[0][1], joins[0][2]});
    else if (!joins.empty()) {
        std::vector<QByteArrayView> flat;
        for (const auto &row : joins)
            flat.insert(flat.end(), row.begin(), row.end());
        send_one(connection,
                 "INSERT INTO online (name, coalition, aircraft) VALUES " + list_of(joins.size(), "(?, ?, ?)") +
                     " ON DUPLICATE KEY UPDATE coalition=VALUES(coalition), aircraft=VALUES(aircraft);",
                 flat);
    }
    // Openings go last: a close also ends flights begun at its very second, so a new flight queued
    // before it could be ended at once.
    for (const auto &row : opens)
        connection.queue(open_flight_sql, {row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7], row[8]});
}

void StatementBatch::clear()
{
    leaves_.clear();
    prunes_.clear();
    closes_.clear();
    joins_.clear();
    opens_.clear();
    // empty() looks at last_step_ alone, so leaving it filled would make a cleared run still count
    // as held.
    last_step_.clear();
}

} // namespace qvt
