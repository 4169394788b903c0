#include "web/stats_queries.h"

#include <QDate>
#include <QHash>
#include <algorithm>

namespace {

// Longer than any column of the schema holds: a longer cell did not come from the program.
constexpr qsizetype max_text = 64;

QByteArray text(const std::optional<QByteArray> &cell) { return cell ? cell->left(max_text) : QByteArray(); }

std::int64_t count(const std::optional<QByteArray> &cell)
{
    return cell ? std::max<std::int64_t>(cell->toLongLong(), 0) : 0;
}

bool digits_at(const QByteArray &value, std::initializer_list<int> positions)
{
    return std::all_of(positions.begin(), positions.end(), [&](int i) { return value[i] >= '0' && value[i] <= '9'; });
}

// The shapes DATE_FORMAT gives below; anything else is dropped rather than shown.
QByteArray iso_date(const std::optional<QByteArray> &cell)
{
    if (!cell || cell->size() != 10 || cell->at(4) != '-' || cell->at(7) != '-' ||
        !digits_at(*cell, {0, 1, 2, 3, 5, 6, 8, 9}))
        return {};
    return *cell;
}

QByteArray iso_time(const std::optional<QByteArray> &cell)
{
    if (!cell || cell->size() != 19 || iso_date(cell->left(10)).isEmpty() || cell->at(10) != 'T' ||
        cell->at(13) != ':' || cell->at(16) != ':' || !digits_at(*cell, {11, 12, 14, 15, 17, 18}))
        return {};
    return *cell;
}

const std::optional<QByteArray> &cell(const Row &row, size_t i)
{
    static const std::optional<QByteArray> none;
    return i < row.size() ? row[i] : none;
}

// A flight's length: records from older versions may hold negative lengths, which count as none.
#define FLIGHT_SECONDS "GREATEST(TIME_TO_SEC(time_sum), 0)"
#define ISO_TIME(value) "DATE_FORMAT(" value ", '%Y-%m-%dT%H:%i:%s')"

} // namespace

StatsQueries::StatsQueries(DbSettings settings, PageClock clock)
    : connection_(std::move(settings)), clock_(std::move(clock))
{
}

QByteArray StatsQueries::when(const QByteArray &server_time)
{
    // Learnt once a session and again hourly by the connection: one statement at most.
    return server_time.isEmpty() ? server_time
                                 : clock_.from_database(server_time, connection_.server_clock_offset_ms());
}

QList<PilotOnline> StatsQueries::online()
{
    const auto rows = connection_.select(
        "SELECT o.name, o.coalition, o.aircraft, "
        "(SELECT " ISO_TIME("MAX(TIMESTAMP(h.`date`, h.time_in))") " FROM history h "
                                                                   "WHERE h.name = o.name AND h.time_out = '00:00:00') "
                                                                   "FROM online o ORDER BY o.name LIMIT 500;");
    QList<PilotOnline> out;
    for (const Row &row : rows)
        out.append({text(cell(row, 0)), text(cell(row, 1)), text(cell(row, 2)), when(iso_time(cell(row, 3)))});
    return out.first(std::min<qsizetype>(out.size(), max_online));
}

QList<PilotTotal> StatsQueries::pilots(int limit)
{
    // The statement does not change with the limit asked: a fixed LIMIT keeps request text out
    // of SQL (LIMIT takes no quoted value), and the grouping costs the same either way.
    const auto rows = connection_.select("SELECT name, COUNT(*), SUM(" FLIGHT_SECONDS ") AS seconds, " ISO_TIME(
        "MAX(TIMESTAMP(`date`, time_in))") " "
                                           "FROM history WHERE time_out <> '00:00:00' GROUP BY name ORDER BY seconds "
                                           "DESC, name LIMIT 1000;");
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
    const auto today_rows = connection_.select("SELECT CURRENT_DATE();");
    const QDate today = QDate::fromString(
        QString::fromLatin1(iso_date(today_rows.empty() ? std::nullopt : cell(today_rows[0], 0))), Qt::ISODate);
    if (!today.isValid())
        return {};
    const QDate first = today.addDays(1 - days);
    const auto rows =
        connection_.select("SELECT DATE_FORMAT(`date`, '%Y-%m-%d'), COUNT(*), SUM(" FLIGHT_SECONDS ") FROM history "
                           "WHERE time_out <> '00:00:00' AND `date` BETWEEN ? AND ? GROUP BY `date`;",
                           {first.toString(Qt::ISODate).toLatin1(), today.toString(Qt::ISODate).toLatin1()});
    QHash<QByteArray, DayTotal> found;
    for (const Row &row : rows) {
        const QByteArray date = iso_date(cell(row, 0));
        if (!date.isEmpty())
            found.insert(date, {date, count(cell(row, 1)), count(cell(row, 2))});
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
