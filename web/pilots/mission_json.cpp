/*
 * Turns mission runs and pulse figures into compact UTF-8 JSON. Small helpers make each value,
 * writing null where a time, count or average is absent, and the builders collect these into an
 * object or array that one function serializes. A run has the same fields in the list and in its
 * own answer, as both come from one helper.
 */
#include "web/pilots/mission_json.h"

#include "text/cp1251.h"
#include "web/page/mission_name.h"
#include "web/pilots/pulse_figures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace qvt {

namespace {

QJsonValue time_or_null(const QByteArray &iso)
{
    return iso.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(iso));
}

QJsonValue count_or_null(const std::optional<std::int32_t> &value) { return value ? QJsonValue(*value) : QJsonValue(); }

// Tenths of a pilot: more is noise.
QJsonValue average_or_null(const std::optional<double> &value)
{
    // Scaled by ten, rounded and scaled back: 2.36 becomes 23.6, then 24, and is sent as 2.4.
    return value ? QJsonValue(std::round(*value * 10) / 10) : QJsonValue();
}

QJsonObject run_object(const MissionRun &run)
{
    // The mission is cut as bytes before decoding; Windows-1251 has one byte per character, so the
    // cut cannot split one.
    return {{"id", qint64(run.id)},
            {"mission", from_cp1251(run.mission.left(max_mission_length))},
            {"loaded", time_or_null(run.loaded)},
            {"ended", time_or_null(run.ended)},
            {"length", qint64(run.length)},
            {"peak", qint64(run.peak)},
            {"pilots", qint64(run.pilots)},
            {"flights", qint64(run.flights)},
            {"seconds", qint64(run.seconds)}};
}

QByteArray compact(const QJsonValue &value)
{
    // QJsonDocument takes an array or an object, so the value is unpacked by kind; anything but an
    // array is written as an object.
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray missions_json(const QList<MissionRun> &runs)
{
    QJsonArray list;
    for (const MissionRun &run : runs)
        list.append(run_object(run));
    return compact(list);
}

QByteArray mission_json(const MissionDetail &detail)
{
    QJsonObject out = run_object(detail.run);
    QJsonArray flights;
    for (const RunFlight &f : detail.flights)
        flights.append(QJsonObject{{"name", from_cp1251(f.name)},
                                   {"side", f.side.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(f.side))},
                                   {"aircraft", from_cp1251(f.aircraft)},
                                   {"start", time_or_null(f.start)},
                                   {"end", time_or_null(f.end)},
                                   {"seconds", qint64(f.seconds)}});
    // "flights" already holds the run's count, and inserting under that name would replace it.
    out.insert("flights_list", flights);
    return compact(out);
}

QByteArray pulse_json(const PulseFigures &pulse, PulseSpan span)
{
    QJsonArray points, days;
    for (const PulsePoint &p : pulse.spans[size_t(span)])
        points.append(QJsonObject{{"at", QString::fromLatin1(p.at)},
                                  {"peak", count_or_null(p.peak)},
                                  {"average", average_or_null(p.average)}});
    for (const DayPeak &d : pulse.days)
        days.append(QJsonObject{{"date", QString::fromLatin1(d.date)}, {"peak", count_or_null(d.peak)}});
    // The step and the points belong to the span asked for; the daily peaks are the same for each
    // span.
    return compact(
        QJsonObject{{"step", qint64(pulse_span_shapes[int(span)].step_s)}, {"points", points}, {"days", days}});
}

QByteArray hours_json(const PulseFigures &pulse)
{
    QJsonArray weekdays;
    // An hour without an average stays in its row as null, so a value's position still tells its
    // hour.
    for (const auto &day : pulse.hours) {
        QJsonArray hours;
        for (const auto &hour : day)
            hours.append(average_or_null(hour));
        weekdays.append(hours);
    }
    return compact(QJsonObject{{"days", pulse_days}, {"hours", weekdays}});
}

} // namespace qvt
