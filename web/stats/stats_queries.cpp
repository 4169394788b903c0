#include "web/stats/stats_queries.h"

#include "db/table_sql.h"
#include "web/reads/query_cells.h"

#include <QDate>
#include <QHash>
#include <algorithm>
#include <map>
#include <string>

namespace qvt {

namespace {

// A statement with its LIMIT, from the list's own bound: the number is this program's, never a
// visitor's text (LIMIT takes no quoted value).
using namespace query_cells;

std::string limited(std::string_view sql, int limit)
{
    return bounded(std::string(sql) + " LIMIT " + std::to_string(limit) + ";");
}

} // namespace

StatsQueries::StatsQueries(DbSettings settings, PageClock clock)
    : connection_(page_connection(std::move(settings))), clock_(std::move(clock))
{
}

QByteArray StatsQueries::when(const QByteArray &server_time)
{
    // Learnt once a session and again hourly by the connection: one statement at most.
    return server_time.isEmpty() ? server_time
                                 : clock_.from_database(server_time, connection_.server_clock_offset_ms());
}

QByteArray StatsQueries::since(int days_back)
{
    return clock_.day_start_in_database(days_back, connection_.server_clock_offset_ms());
}

QList<PilotOnline> StatsQueries::online()
{
    const auto rows = connection_.select(limited(
        "SELECT o.name, o.coalition, o.aircraft, "
        "(SELECT " ISO_TIME("MAX(TIMESTAMP(h.`date`, h.time_in))") " FROM history h "
                                                                   "WHERE h.name = o.name AND h." FLIGHT_IS_OPEN ") "
                                                                   "FROM online o ORDER BY o.name",
        max_online));
    QList<PilotOnline> out;
    for (const Row &row : rows)
        out.append({text(cell(row, 0)), text(cell(row, 1)), text(cell(row, 2)), when(iso_time(cell(row, 3)))});
    return out.first(std::min<qsizetype>(out.size(), max_online));
}

QList<PilotTotal> StatsQueries::pilots(int limit)
{
    // The statement does not change with the limit asked: a fixed LIMIT keeps request text out
    // of SQL (LIMIT takes no quoted value). The mirror keeps the sums (db/pilot_totals.h).
    const auto rows = connection_.select(limited(
        "SELECT name, flights, seconds, " ISO_TIME("last_start") " FROM pilot_totals ORDER BY seconds DESC, name",
        max_pilots));
    QList<PilotTotal> out;
    for (const Row &row : rows) {
        if (out.size() >= std::clamp(limit, 0, max_pilots))
            break;
        out.append({text(cell(row, 0)), count(cell(row, 1)), count(cell(row, 2)), when(iso_time(cell(row, 3)))});
    }
    return out;
}

QList<DayTotal> StatsQueries::days(int days)
{
    days = std::clamp(days, 1, max_days);
    // The page's days, not the database server's: the span starts at the page's midnight and
    // each flight counts on the page's date of its start. The shift is a number formatted here.
    const qint64 server_offset_ms = connection_.server_clock_offset_ms();
    const QDate today = clock_.today();
    const QDate first = today.addDays(1 - days);
    const qint64 shift_s = clock_.shift_from_database_s(server_offset_ms);
    // With both clocks alike, the days are the `date` column's; otherwise each flight's start is
    // moved into the page's zone. Either way the `day` key holds every column read (it begins
    // with the start), and the days are few: they are summed without sorting the flights.
    const std::string day = shift_s == 0
                                ? std::string("`date`")
                                : "DATE(TIMESTAMP(`date`, time_in) + INTERVAL " + std::to_string(shift_s) + " SECOND)";
    const std::string sql = "SELECT " ISO_DATE("day") ", COUNT(*), SUM(" FLIGHT_SECONDS ") FROM (SELECT " + day +
                            " AS day, time_sum FROM history WHERE " FLIGHT_IS_CLOSED
                            " AND `date` >= DATE(?) AND TIMESTAMP(`date`, time_in) >= ?";
    const std::string open_ended = bounded(sql + ") AS flights GROUP BY day ORDER BY NULL;");
    const std::string closed = bounded(sql + " AND `date` <= DATE(?) AND TIMESTAMP(`date`, time_in) < ?) AS flights "
                                             "GROUP BY day ORDER BY NULL;");
    // A month at a time: each statement reads a month of the key, well within the statements'
    // limit however many flights a year holds.
    QHash<QByteArray, DayTotal> found;
    for (int back = days - 1; back >= 0; back -= chunk_days) {
        const QByteArray since = clock_.day_start_in_database(back, server_offset_ms);
        const QByteArray until =
            back >= chunk_days ? clock_.day_start_in_database(back - chunk_days, server_offset_ms) : QByteArray();
        const auto rows = until.isEmpty() ? connection_.select(open_ended, {since, since})
                                          : connection_.select(closed, {since, since, until, until});
        for (const Row &row : rows) {
            const QByteArray date = iso_date(cell(row, 0));
            if (!date.isEmpty())
                found.insert(date, {date, count(cell(row, 1)), count(cell(row, 2))});
        }
    }
    QList<DayTotal> out;
    for (QDate day = first; day <= today; day = day.addDays(1)) {
        const QByteArray date = day.toString(Qt::ISODate).toLatin1();
        out.append(found.value(date, DayTotal{date, 0, 0}));
    }
    return out;
}

QList<Flight> StatsQueries::recent()
{
    const auto rows = connection_.select(limited(
        "SELECT name, aircraft, " ISO_TIME("TIMESTAMP(`date`, time_in)") ", " FLIGHT_SECONDS " FROM history "
                                                                         "WHERE " FLIGHT_IS_CLOSED " ORDER BY id DESC",
        recent_count));
    QList<Flight> out;
    for (const Row &row : rows)
        out.append({text(cell(row, 0)), text(cell(row, 1)), when(iso_time(cell(row, 2))), count(cell(row, 3))});
    return out.first(std::min<qsizetype>(out.size(), recent_count));
}

QList<AircraftTotal> StatsQueries::all_aircraft()
{
    // Every flight ever flown, a span of the `day` key per statement, each well within the
    // statements' limit however long the history; spans holding no flight are stepped over. A
    // span that ended days ago changes only when held flights are written after an outage: its
    // sums are kept for old_span_ms, so that reading all time again reads its latest span.
    const std::string earliest_sql = bounded("SELECT " ISO_DATE("MIN(`date`)") " FROM history;");
    const std::string first_sql = bounded("SELECT " ISO_DATE("MIN(`date`)") " FROM history WHERE `date` >= ?;");
    const std::string span_sql =
        bounded("SELECT aircraft, COUNT(*), SUM(" FLIGHT_SECONDS ") FROM history WHERE " FLIGHT_IS_CLOSED
                " AND `date` >= ? AND `date` < ? GROUP BY aircraft ORDER BY NULL;");
    const QDate settled = QDate::currentDate().addDays(-2); // the server's and the page's dates both past it
    std::map<QDate, AircraftSpan> spans;
    std::map<QByteArray, AircraftTotal> sums;
    QByteArray from; // empty: from the earliest flight
    for (;;) {
        const auto first = from.isEmpty() ? connection_.select(earliest_sql) : connection_.select(first_sql, {from});
        const QDate start = QDate::fromString(
            QString::fromLatin1(first.empty() ? QByteArray() : iso_date(cell(first.front(), 0))), Qt::ISODate);
        if (!start.isValid())
            break;
        const QDate end = start.addDays(aircraft_span_days);
        from = end.toString(Qt::ISODate).toLatin1();
        AircraftSpan span;
        const auto kept = aircraft_spans_.find(start);
        if (kept != aircraft_spans_.end() && end < settled && !kept->second.read.hasExpired(old_span_ms)) {
            span = kept->second;
        } else {
            span.read.start();
            for (const Row &row : connection_.select(span_sql, {start.toString(Qt::ISODate).toLatin1(), from})) {
                // A table holding more kinds than any list shows is summed over the first found.
                if (span.sums.size() >= max_aircraft * 10)
                    break;
                span.sums.append({text(cell(row, 0)), count(cell(row, 1)), count(cell(row, 2))});
            }
        }
        for (const AircraftTotal &one : span.sums) {
            if (sums.size() >= size_t(max_aircraft) * 10 && !sums.contains(one.aircraft))
                continue;
            AircraftTotal &sum = sums[one.aircraft];
            sum.aircraft = one.aircraft;
            sum.flights += one.flights;
            sum.seconds += one.seconds;
        }
        spans.emplace(start, std::move(span));
        if (!end.isValid() || end.year() > 9999)
            break;
    }
    aircraft_spans_ = std::move(spans);
    QList<AircraftTotal> out;
    for (auto &[name, sum] : sums)
        out.append(std::move(sum));
    std::sort(out.begin(), out.end(), [](const AircraftTotal &a, const AircraftTotal &b) {
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.aircraft < b.aircraft;
    });
    return out.first(std::min<qsizetype>(out.size(), max_aircraft));
}

QList<AircraftTotal> StatsQueries::aircraft(StatsPeriod period)
{
    // The span starts at the page's midnight, moved to the database's clock here: a moment
    // this program formatted, never a visitor's text. The `day` key holds every column read.
    const std::optional<int> back = period_days_back(period);
    if (!back)
        return all_aircraft();
    const auto rows =
        connection_.select(limited("SELECT aircraft, COUNT(*), SUM(" FLIGHT_SECONDS ") AS seconds FROM history "
                                   "WHERE " FLIGHT_IS_CLOSED " AND `date` >= DATE(?) "
                                   "AND TIMESTAMP(`date`, time_in) >= ? "
                                   "GROUP BY aircraft ORDER BY seconds DESC, aircraft",
                                   max_aircraft),
                           {since(*back), since(*back)});
    QList<AircraftTotal> out;
    for (const Row &row : rows)
        out.append({text(cell(row, 0)), count(cell(row, 1)), count(cell(row, 2))});
    return out.first(std::min<qsizetype>(out.size(), max_aircraft));
}

QList<SideTotal> StatsQueries::sides()
{
    // Along history's `day_sides` key, which begins with the start like `day` and holds the side.
    const std::optional<int> back = period_days_back(StatsPeriod::Month);
    const auto rows = connection_.select(
        bounded(
            "SELECT side, COUNT(*), SUM(" FLIGHT_SECONDS ") AS seconds FROM history WHERE " FLIGHT_IS_CLOSED
            " AND `date` >= DATE(?) AND TIMESTAMP(`date`, time_in) >= ? GROUP BY side ORDER BY seconds DESC, side;"),
        {since(*back), since(*back)});
    QList<SideTotal> out;
    for (const Row &row : rows)
        out.append({side_name(cell(row, 0)), count(cell(row, 1)), count(cell(row, 2))});
    return out;
}

} // namespace qvt
