/*
 * Writes the pilots' list and one pilot's detail as compact JSON. Both go through row_object, so a
 * list entry and the head of a detail carry the same fields; the detail then adds its arrays,
 * rank, online state and page numbers. A missing time, side, rank or online state is written as
 * null, so its key is still present.
 */
#include "web/pilots/pilot_json.h"

#include "text/cp1251.h"
#include "web/page/mission_name.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qvt {

namespace {

// A default QJsonValue is null, which keeps "no time" distinct from an empty string.
QJsonValue time_or_null(const QByteArray &iso)
{
    return iso.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(iso));
}

// The qint64 casts choose QJsonValue's integer constructor: where std::int64_t is long, the bare
// value would be ambiguous between the overloads.
QJsonObject row_object(const PilotRow &row)
{
    return {{"name", from_cp1251(row.name)},        {"flights", qint64(row.flights)},
            {"seconds", qint64(row.seconds)},       {"first", time_or_null(row.first)},
            {"last", time_or_null(row.last_start)}, {"last_seen", time_or_null(row.last_seen)}};
}

} // namespace

QByteArray pilot_list_json(const QList<PilotRow> &rows)
{
    QJsonArray list;
    for (const PilotRow &row : rows)
        list.append(row_object(row));
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QByteArray pilot_detail_json(const PilotDetail &detail)
{
    QJsonObject out = row_object(detail.totals);
    QJsonArray aircraft, flights;
    for (const AircraftTotal &a : detail.aircraft)
        aircraft.append(QJsonObject{
            {"aircraft", from_cp1251(a.aircraft)}, {"flights", qint64(a.flights)}, {"seconds", qint64(a.seconds)}});
    // The date is the first ten characters of the start, so "2024-05-01T18:30:00" gives
    // "2024-05-01", in the same clock as the start itself.
    for (const PilotFlight &f : detail.flights)
        flights.append(
            QJsonObject{{"date", f.start.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(f.start.left(10)))},
                        {"aircraft", from_cp1251(f.aircraft)},
                        {"start", time_or_null(f.start)},
                        {"end", time_or_null(f.end)},
                        {"seconds", qint64(f.seconds)}});
    QJsonArray sides, runs;
    for (const SideTotal &side : detail.extras.sides)
        sides.append(
            QJsonObject{{"side", side.side.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(side.side))},
                        {"flights", qint64(side.flights)},
                        {"seconds", qint64(side.seconds)}});
    // The name is cut before it is converted: Windows-1251 has one byte per character, so the cut
    // cannot split one.
    for (const PilotRun &run : detail.extras.runs)
        runs.append(QJsonObject{{"id", qint64(run.id)},
                                {"mission", from_cp1251(run.mission.left(max_mission_length))},
                                {"loaded", time_or_null(run.loaded)},
                                {"flights", qint64(run.flights)},
                                {"seconds", qint64(run.seconds)}});
    // QJsonObject orders its keys itself, so the order of these inserts does not show in the
    // answer.
    out.insert("sides", sides);
    // The count is run_count, not the length of the latest list, so neither may be derived from
    // the other.
    out.insert("missions", QJsonObject{{"count", qint64(detail.extras.run_count)}, {"latest", runs}});
    // A rank of 0 or less means no rank and becomes null; ranked is written either way.
    out.insert("rank", detail.extras.rank > 0 ? QJsonValue(qint64(detail.extras.rank)) : QJsonValue());
    out.insert("ranked", qint64(detail.extras.ranked));
    const auto &online = detail.online;
    out.insert("online", online ? QJsonValue(QJsonObject{{"coalition", from_cp1251(online->coalition)},
                                                         {"aircraft", from_cp1251(online->aircraft)},
                                                         {"since", time_or_null(online->since)}})
                                : QJsonValue());
    out.insert("aircraft", aircraft);
    out.insert("last_flights", flights);
    // This is the page served, not the one asked for: PilotList::pilot clamps it, so asking for
    // page 9 of 3 answers with page 3.
    out.insert("page", detail.page);
    out.insert("pages", detail.pages);
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

} // namespace qvt
