#include "web/pilots/pilot_queries.h"

#include "db/table_sql.h"
#include "web/reads/query_cells.h"

#include <algorithm>

namespace qvt {

namespace {

using namespace query_cells;

#define FLIGHT_START "TIMESTAMP(`date`, time_in)"
#define FLIGHT_END FLIGHT_START " + INTERVAL " FLIGHT_SECONDS " SECOND"
// A period's totals from history by the `day` key, as pilot_totals holds them for all time; the
// period starts at the moment given twice (the page's midnight in the database's clock).
#define PERIOD_TOTALS                                                                                                  \
    "SELECT name, COUNT(*), SUM(" FLIGHT_SECONDS                                                                       \
    "), " ISO_TIME("MIN(" FLIGHT_START ")") ", " ISO_TIME("MAX(" FLIGHT_START ")") ", " ISO_TIME(                      \
        "MAX(" FLIGHT_END ")") " FROM history WHERE `date` >= DATE(?) AND " FLIGHT_START " >= ? "                      \
                               " AND " FLIGHT_IS_CLOSED " GROUP BY name "                                              \
                               "ORDER BY NULL LIMIT 100000;"

#define TOTALS_COLUMNS                                                                                                 \
    "name, flights, seconds, " ISO_TIME("first_seen") ", " ISO_TIME("last_start") ", " ISO_TIME("last_seen")

// By [sort][ascending]: the descending orders follow the table's keys.
const char *const top_orders[4][2] = {{"seconds DESC, name", "seconds, name"},
                                      {"flights DESC, name", "flights, name"},
                                      {"last_seen DESC, name", "last_seen, name"},
                                      {"name DESC", "name"}};

} // namespace

PilotQueries::PilotQueries(DbSettings settings, PageClock clock)
    : connection_(page_connection(std::move(settings))), clock_(std::move(clock))
{
}

QByteArray PilotQueries::when(const std::optional<QByteArray> &server_time)
{
    const QByteArray time = iso_time(server_time);
    // Learnt once a session and again hourly by the connection: one statement at most.
    return time.isEmpty() ? time : clock_.from_database(time, connection_.server_clock_offset_ms());
}

PilotRow PilotQueries::pilot_row(const Row &row)
{
    return {text(cell(row, 0)), count(cell(row, 1)), count(cell(row, 2)),
            when(cell(row, 3)), when(cell(row, 4)),  when(cell(row, 5))};
}

PilotListPage PilotQueries::top(PilotSort sort, bool ascending, int limit, int offset)
{
    PilotListPage page;
    const auto counted = connection_.select(bounded("SELECT COUNT(*) FROM pilot_totals;"));
    page.matched = counted.empty() ? 0 : qsizetype(count(cell(counted.front(), 0)));
    // The order is one of the fixed texts above and the numbers were formatted here from
    // checked integers: LIMIT takes no quoted value.
    const std::string sql = std::string("SELECT " TOTALS_COLUMNS " FROM pilot_totals ORDER BY ") +
                            top_orders[int(sort)][ascending ? 1 : 0] + " LIMIT " +
                            std::to_string(std::clamp(limit, 0, max_rows)) + " OFFSET " +
                            std::to_string(std::max(offset, 0)) + ";";
    for (const Row &row : connection_.select(bounded(sql)))
        page.rows.append(pilot_row(row));
    return page;
}

QList<PilotRow> PilotQueries::totals(StatsPeriod period)
{
    // The span's start is a moment this program formatted from the page's clock.
    const std::optional<int> back = period_days_back(period);
    const QByteArray since = back ? clock_.day_start_in_database(*back, connection_.server_clock_offset_ms()) : "";
    const auto rows = back ? connection_.select(bounded(PERIOD_TOTALS), {since, since})
                           : connection_.select(bounded("SELECT " TOTALS_COLUMNS " FROM pilot_totals LIMIT 100000;"));
    QList<PilotRow> out;
    for (const Row &row : rows) {
        if (out.size() >= max_rows)
            break;
        out.append(pilot_row(row));
    }
    return out;
}

std::optional<PilotSummary> PilotQueries::summary(const QByteArray &name)
{
    PilotSummary summary;
    const auto totals =
        connection_.select(bounded("SELECT " TOTALS_COLUMNS " FROM pilot_totals WHERE name=?;"), {name});
    if (!totals.empty()) {
        summary.totals = pilot_row(totals.front());
    } else {
        // A pilot whose only flight is still open has a page, with nothing summed yet.
        if (connection_.select(bounded("SELECT 1 FROM history WHERE name=? LIMIT 1;"), {name}).empty())
            return std::nullopt;
        summary.totals.name = name;
    }
    // Along the `flights` key, which holds every column summed: a pilot of many flights costs
    // a walk of his part of the key, never a read of his rows.
    for (const Row &row :
         connection_.select(bounded("SELECT aircraft, COUNT(*), SUM(" FLIGHT_SECONDS ") AS seconds FROM history "
                                    "WHERE name=? AND " FLIGHT_IS_CLOSED " GROUP BY aircraft "
                                    "ORDER BY seconds DESC, aircraft LIMIT 100;"),
                            {name}))
        summary.aircraft.append({text(cell(row, 0)), count(cell(row, 1)), count(cell(row, 2))});
    summary.extras = extras(name, summary.totals);
    summary.pages =
        int(std::clamp<std::int64_t>((summary.totals.flights + flights_per_page - 1) / flights_per_page, 1, max_page));
    return summary;
}

PilotExtras PilotQueries::extras(const QByteArray &name, const PilotRow &totals)
{
    PilotExtras extras;
    // Both along history's `sides` key (name, side, run_id, time_out, time_sum): a walk of the
    // pilot's part of it.
    for (const Row &row :
         connection_.select(bounded("SELECT side, COUNT(*), SUM(" FLIGHT_SECONDS ") AS seconds FROM history "
                                    "WHERE name=? AND " FLIGHT_IS_CLOSED " GROUP BY side ORDER BY seconds DESC, side;"),
                            {name}))
        extras.sides.append({side_name(cell(row, 0)), count(cell(row, 1)), count(cell(row, 2))});
    const auto runs =
        connection_.select(bounded("SELECT COUNT(DISTINCT run_id) FROM history WHERE name=? AND " FLIGHT_IS_CLOSED
                                   " AND run_id IS NOT NULL;"),
                           {name});
    extras.run_count = runs.empty() ? 0 : count(cell(runs.front(), 0));
    for (const Row &row : connection_.select(
             bounded("SELECT r.id, r.mission, " ISO_TIME(
                         "r.loaded") ", f.flights, f.seconds FROM (SELECT run_id, "
                                     "COUNT(*) AS flights, SUM(" FLIGHT_SECONDS
                                     ") AS seconds FROM history WHERE name=? AND "
                                     "" FLIGHT_IS_CLOSED
                                     " AND run_id IS NOT NULL GROUP BY run_id ORDER BY run_id DESC LIMIT " +
                     std::to_string(shown_runs) +
                     ") AS f JOIN mission_runs r ON r.id = f.run_id ORDER BY r.loaded DESC, r.id DESC;"),
             {name}))
        extras.runs.append({count(cell(row, 0)), cell(row, 1).value_or(QByteArray()).left(table_sql::max_mission_bytes),
                            when(cell(row, 2)), count(cell(row, 3)), count(cell(row, 4))});
    // His place in pilot_totals' `by_time` order (seconds DESC, name): those before him are
    // counted along that key.
    if (totals.flights > 0) {
        const QByteArray seconds = QByteArray::number(totals.seconds);
        const auto rank = connection_.select(
            bounded("SELECT (SELECT COUNT(*) FROM pilot_totals WHERE seconds > ?) + (SELECT COUNT(*) FROM pilot_totals "
                    "WHERE seconds = ? AND name < ?), (SELECT COUNT(*) FROM pilot_totals);"),
            {seconds, seconds, name});
        if (!rank.empty()) {
            extras.rank = count(cell(rank.front(), 0)) + 1;
            extras.ranked = count(cell(rank.front(), 1));
        }
    }
    return extras;
}

FlightsPage PilotQueries::flights(const QByteArray &name, const std::optional<FlightKey> &after, std::int64_t skip)
{
    // Newest first along the `flights` key (name, date, time_in, id): a page starts where the
    // one before it ended, so the server reads twenty entries of the key, whatever the page's
    // number. Only a page whose predecessor was never read skips entries of the key to reach it.
    // The skip is a number formatted here from a checked integer: OFFSET takes no quoted value.
    std::string sql =
        "SELECT aircraft, " ISO_TIME(FLIGHT_START) ", " ISO_TIME(FLIGHT_END) ", " FLIGHT_SECONDS ", " ISO_DATE(
            "`date`") ", TIME_FORMAT(time_in, '%H:%i:%s'), id FROM history WHERE name=? "
                      "AND " FLIGHT_IS_CLOSED;
    if (after)
        sql += " AND (`date` < ? OR (`date` = ? AND (time_in < ? OR (time_in = ? AND id < ?))))";
    sql += " ORDER BY `date` DESC, time_in DESC, id DESC LIMIT " + std::to_string(flights_per_page);
    if (skip > 0)
        sql += " OFFSET " + std::to_string(std::min<std::int64_t>(skip, std::int64_t(max_page) * flights_per_page));
    sql += ";";
    const auto rows = after ? connection_.select(bounded(sql), {name, after->date, after->date, after->time_in,
                                                                after->time_in, after->id})
                            : connection_.select(bounded(sql), {name});
    FlightsPage page;
    for (const Row &row : rows) {
        page.flights.append({text(cell(row, 0)), when(cell(row, 1)), when(cell(row, 2)), count(cell(row, 3))});
        page.last = FlightKey{iso_date(cell(row, 4)), text(cell(row, 5)), QByteArray::number(count(cell(row, 6)))};
    }
    return page;
}

} // namespace qvt
