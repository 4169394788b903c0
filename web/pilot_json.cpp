/*
 * Builds compact JSON for the list of pilots and for one pilot, both from the same row object, so
 * a field added there appears in both answers. Times are passed on as received.
 */
#include "web/pilot_json.h"

#include "text/cp1251.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qvt {

namespace {

// A default QJsonValue is null, so a missing time is sent as null and not as an empty string.
QJsonValue time_or_null(const QByteArray &iso)
{
    return iso.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(iso));
}

QJsonObject row_object(const PilotRow &row)
{
    // The casts pick one QJsonValue constructor: where std::int64_t is long, the call would be
    // ambiguous.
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
    // The date is the first ten characters of the start: 2024-05-01T20:15:00+03:00 gives
    // 2024-05-01, the day in the zone the start is written in.
    for (const PilotFlight &f : detail.flights)
        flights.append(
            QJsonObject{{"date", f.start.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(f.start.left(10)))},
                        {"aircraft", from_cp1251(f.aircraft)},
                        {"start", time_or_null(f.start)},
                        {"end", time_or_null(f.end)},
                        {"seconds", qint64(f.seconds)}});
    out.insert("aircraft", aircraft);
    out.insert("last_flights", flights);
    out.insert("page", detail.page);
    out.insert("pages", detail.pages);
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

} // namespace qvt
