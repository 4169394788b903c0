#include "web/pilots/mission_queries.h"

#include "db/table_sql.h"
#include "web/reads/query_cells.h"

#include <QDateTime>

namespace qvt {

namespace {

using namespace query_cells;

#define RUN_COLUMNS                                                                                                    \
    "id, mission, " ISO_TIME("loaded") ", " ISO_TIME(                                                                  \
        "ended") ", "                                                                                                  \
                 "TIMESTAMPDIFF(SECOND, loaded, COALESCE(ended, NOW())), peak, pilots, "                               \
                 "flights, seconds"

// The mission's name as mission_runs keeps it; shown cut further where the page has no room.
QByteArray mission_text(const std::optional<QByteArray> &cell)
{
    return cell ? cell->left(table_sql::max_mission_bytes) : QByteArray();
}

// A pulse table's rows from `since` on (both ? are it), along its primary key, and the last row
// before them: the count the span began with. Each moment is seconds since 1970 on the database
// server's wall clock (the offset that server is ahead of UTC is taken off by the caller), a
// number instead of a date text per row.
std::string pulse_since_sql(const std::string &table, const std::string &moment)
{
    const std::string seconds = "TIMESTAMPDIFF(SECOND, '1970-01-01 00:00:00', " + moment + ")";
    return "(SELECT " + seconds + ", peak, closing FROM " + table + " WHERE " + moment + " < ? ORDER BY " + moment +
           " DESC LIMIT 1) UNION ALL (SELECT " + seconds + ", peak, closing FROM " + table + " WHERE " + moment +
           " >= ? ORDER BY " + moment + " LIMIT 100000);";
}

} // namespace

MissionQueries::MissionQueries(DbSettings settings, PageClock clock)
    : connection_(page_connection(std::move(settings))), clock_(std::move(clock))
{
}

QByteArray MissionQueries::when(const std::optional<QByteArray> &server_time)
{
    const QByteArray time = iso_time(server_time);
    return time.isEmpty() ? time : clock_.from_database(time, connection_.server_clock_offset_ms());
}

MissionRun MissionQueries::run_row(const Row &row)
{
    return {count(cell(row, 0)), mission_text(cell(row, 1)), when(cell(row, 2)),
            when(cell(row, 3)),  count(cell(row, 4)),        count(cell(row, 5)),
            count(cell(row, 6)), count(cell(row, 7)),        count(cell(row, 8))};
}

QList<MissionRun> MissionQueries::runs()
{
    QList<MissionRun> out;
    for (const Row &row : connection_.select(bounded("SELECT " RUN_COLUMNS " FROM mission_runs ORDER BY loaded DESC "
                                                     "LIMIT " +
                                                     std::to_string(recent_runs) + ";")))
        out.append(run_row(row));
    return out;
}

std::optional<MissionDetail> MissionQueries::run(std::int64_t id)
{
    const QByteArray key = QByteArray::number(id);
    const auto found = connection_.select(bounded("SELECT " RUN_COLUMNS " FROM mission_runs WHERE id=?;"), {key});
    if (found.empty())
        return std::nullopt;
    MissionDetail detail{run_row(found.front()), {}};
    for (const Row &row : connection_.select(
             bounded("SELECT name, side, aircraft, " ISO_TIME("TIMESTAMP(`date`, time_in)") ", " ISO_TIME(
                         "TIMESTAMP(`date`, time_in) + INTERVAL " FLIGHT_SECONDS
                         " SECOND") ", " FLIGHT_SECONDS " FROM history WHERE run_id=? AND " FLIGHT_IS_CLOSED
                                    " ORDER BY `date`, time_in, id LIMIT " +
                     std::to_string(max_run_flights) + ";"),
             {key}))
        detail.flights.append({text(cell(row, 0)), side_name(cell(row, 1)), text(cell(row, 2)), when(cell(row, 3)),
                               when(cell(row, 4)), count(cell(row, 5))});
    return detail;
}

PulseFigures MissionQueries::pulse()
{
    const qint64 now_s = QDateTime::currentSecsSinceEpoch();
    const qint64 offset_s = connection_.server_clock_offset_ms() / 1000;
    // The 30 days and a day before them, in the server's wall clock: the rows before the days
    // only give the count they began with.
    const QByteArray since = QDateTime::fromSecsSinceEpoch(now_s + offset_s - qint64(pulse_days + 1) * 86400, Qt::UTC)
                                 .toString("yyyy-MM-dd HH:mm:ss")
                                 .toLatin1();
    QList<PulseSample> samples;
    const auto take = [&](const std::vector<Row> &rows) {
        for (const Row &row : rows)
            if (const auto &at = cell(row, 0); at && !at->isEmpty())
                samples.append({at->toLongLong() - offset_s, std::int32_t(count(cell(row, 1))),
                                std::int32_t(count(cell(row, 2)))});
    };
    // Whole hours come first: the minutes kept beside an hour (a sum not yet removed) follow it.
    take(connection_.select(bounded(pulse_since_sql("pulse_hours", "hour")), {since, since}));
    take(connection_.select(bounded(pulse_since_sql("pulse", "minute")), {since, since}));
    std::stable_sort(samples.begin(), samples.end(),
                     [](const PulseSample &a, const PulseSample &b) { return a.utc_s < b.utc_s; });
    return pulse_figures(samples, now_s, clock_);
}

} // namespace qvt
