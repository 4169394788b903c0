/*
 * Runs fixed statements on one connection and turns their rows into the lists the statistics show.
 * Cells pass through the query_cells helpers on the way, and times also through when(), which
 * shifts them from the database's clock. In history a time_out of 00:00:00 marks a flight still
 * open: online() looks for those, while the reads of finished flights leave them out.
 */
#include "web/stats_queries.h"

#include "web/query_cells.h"

#include <QDate>
#include <QHash>
#include <algorithm>

namespace {

using namespace query_cells;

} // namespace

StatsQueries::StatsQueries(DbSettings settings, PageClock clock)
    : connection_(std::move(settings)), clock_(std::move(clock))
{
}

// An empty time is handed back as it is, so a row without one does not ask the connection for its
// clock offset.
QByteArray StatsQueries::when(const QByteArray &server_time)
{
    // Learnt once a session and again hourly by the connection: one statement at most.
    return server_time.isEmpty() ? server_time
                                 : clock_.from_database(server_time, connection_.server_clock_offset_ms());
}

QList<PilotOnline> StatsQueries::online()
{
    // A pilot may have several open rows in history, so MAX takes the latest start; with none open
    // the subquery gives NULL and the pilot is still listed.
    const auto rows = connection_.select(
        "SELECT o.name, o.coalition, o.aircraft, "
        "(SELECT " ISO_TIME("MAX(TIMESTAMP(h.`date`, h.time_in))") " FROM history h "
                                                                   "WHERE h.name = o.name AND h.time_out = '00:00:00') "
                                                                   "FROM online o ORDER BY o.name LIMIT 500;");
    QList<PilotOnline> out;
    for (const Row &row : rows)
        out.append({text(cell(row, 0)), text(cell(row, 1)), text(cell(row, 2)), when(iso_time(cell(row, 3)))});
    // first(n) must not be asked for more than the list holds, hence the min.
    return out.first(std::min<qsizetype>(out.size(), max_online));
}

QList<PilotTotal> StatsQueries::pilots(int limit)
{
    // The statement does not change with the limit asked: a fixed LIMIT keeps request text out
    // of SQL (LIMIT takes no quoted value). The mirror keeps the sums (db/pilot_totals.h).
    const auto rows = connection_.select("SELECT name, flights, seconds, " ISO_TIME(
        "last_start") " FROM pilot_totals ORDER BY seconds DESC, name LIMIT 1000;");
    QList<PilotTotal> out;
    for (const Row &row : rows) {
        // The limit is applied here, to rows already read: 10 keeps the ten longest totals, a
        // negative one keeps none, and 5000 is cut to max_pilots.
        if (out.size() >= std::clamp(limit, 0, max_pilots))
            break;
        out.append({text(cell(row, 0)), count(cell(row, 1)), count(cell(row, 2)), when(iso_time(cell(row, 3)))});
    }
    return out;
}

QList<DayTotal> StatsQueries::days(int days)
{
    days = std::clamp(days, 1, max_days);
    // The range is built on the database's date, not this machine's, which may already be in
    // another day. It is read once and bound into the next statement, so midnight passing between
    // the two cannot shift the range.
    const auto today_rows = connection_.select("SELECT CURRENT_DATE();");
    const QDate today = QDate::fromString(
        QString::fromLatin1(iso_date(today_rows.empty() ? std::nullopt : cell(today_rows[0], 0))), Qt::ISODate);
    // No row or an unreadable date gives an empty list, since there is no day to count back from.
    if (!today.isValid())
        return {};
    // Both ends are counted: for 30 days up to 30 June, addDays(-29) gives 1 June, and BETWEEN
    // takes in both dates.
    const QDate first = today.addDays(1 - days);
    const auto rows = connection_.select(
        "SELECT " ISO_DATE("`date`") ", COUNT(*), SUM(" FLIGHT_SECONDS ") FROM history "
                                     "WHERE time_out <> '00:00:00' AND `date` BETWEEN ? AND ? GROUP BY `date`;",
        {first.toString(Qt::ISODate).toLatin1(), today.toString(Qt::ISODate).toLatin1()});
    QHash<QByteArray, DayTotal> found;
    for (const Row &row : rows) {
        const QByteArray date = iso_date(cell(row, 0));
        if (!date.isEmpty())
            found.insert(date, {date, count(cell(row, 1)), count(cell(row, 2))});
    }
    QList<DayTotal> out;
    // GROUP BY gives no row for a day without flights, so the calendar is walked instead and such
    // days get zeros. The result has exactly `days` entries, oldest first, whatever order the rows
    // came in.
    for (QDate day = first; day <= today; day = day.addDays(1)) {
        const QByteArray date = day.toString(Qt::ISODate).toLatin1();
        out.append(found.value(date, DayTotal{date, 0, 0}));
    }
    return out;
}

QList<Flight> StatsQueries::recent()
{
    // Newest is judged by the row's id, not by its start time.
    const auto rows = connection_.select("SELECT name, aircraft, " ISO_TIME(
        "TIMESTAMP(`date`, time_in)") ", " FLIGHT_SECONDS " FROM history "
                                      "WHERE time_out <> '00:00:00' ORDER BY id DESC LIMIT 20;");
    QList<Flight> out;
    for (const Row &row : rows)
        out.append({text(cell(row, 0)), text(cell(row, 1)), when(iso_time(cell(row, 2))), count(cell(row, 3))});
    return out.first(std::min<qsizetype>(out.size(), recent_count));
}

QList<AircraftTotal> StatsQueries::aircraft(StatsPeriod period)
{
    // The day bound is a number from a fixed table, never a visitor's text; the span reads
    // the `date` key.
    const std::optional<int> back = period_days_back(period);
    // For the week, back is 6, so the span is today and the six days before it; without a value
    // the second statement reads the whole history. Ordering by aircraft after seconds keeps ties
    // in a steady order.
    const auto rows =
        back ? connection_.select("SELECT aircraft, COUNT(*), SUM(" FLIGHT_SECONDS ") AS seconds FROM history "
                                  "WHERE time_out <> '00:00:00' AND `date` >= CURRENT_DATE() - INTERVAL ? DAY "
                                  "GROUP BY aircraft ORDER BY seconds DESC, aircraft LIMIT 200;",
                                  {QByteArray::number(*back)})
             : connection_.select("SELECT aircraft, COUNT(*), SUM(" FLIGHT_SECONDS ") AS seconds FROM history "
                                  "WHERE time_out <> '00:00:00' GROUP BY aircraft ORDER BY seconds DESC, aircraft "
                                  "LIMIT 200;");
    QList<AircraftTotal> out;
    for (const Row &row : rows)
        out.append({text(cell(row, 0)), count(cell(row, 1)), count(cell(row, 2))});
    return out.first(std::min<qsizetype>(out.size(), max_aircraft));
}
