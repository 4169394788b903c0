/*
 * Turns the page's figures into compact JSON bytes. The roster is written on its own by
 * online_json(), and status_json() puts those bytes into its object as they are, without parsing
 * them. A moment or mission that is not known becomes null rather than an empty text.
 */
#include "web/stats/stats_json.h"

#include "web/page/mission_name.h"

#include "text/cp1251.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qvt {

namespace {

QString text(const QByteArray &cp1251) { return from_cp1251(cp1251); }

QByteArray compact(const QJsonDocument &document) { return document.toJson(QJsonDocument::Compact); }

} // namespace

QByteArray online_json(const QList<PilotOnline> &pilots)
{
    QJsonArray list;
    for (const PilotOnline &pilot : pilots)
        list.append(QJsonObject{{"name", text(pilot.name)},
                                {"coalition", text(pilot.coalition)},
                                {"aircraft", text(pilot.aircraft)},
                                {"since", pilot.since.isEmpty() ? QJsonValue() : QJsonValue(text(pilot.since))}});
    return compact(QJsonDocument(list));
}

QByteArray status_json(const LiveSnapshot &live, const QByteArray &online, const Sides &sides,
                       const DatabaseState &database, const PageClock &clock)
{
    // An invalid time becomes null, so online_since has a value only while the server is online
    // and database_since only while the database is away.
    const auto moment = [&clock](const QDateTime &utc) {
        return utc.isValid() ? QJsonValue(QString::fromLatin1(clock.iso(utc))) : QJsonValue();
    };
    // The mission is cut while still Windows-1251, one byte a character, so the cut splits none.
    QByteArray out = compact(QJsonDocument(QJsonObject{
        {"online", live.online},
        {"mission", live.has_mission() ? QJsonValue(text(live.mission.left(max_mission_length))) : QJsonValue()},
        {"players", live.players},
        {"online_since", moment(live.online ? live.online_since : QDateTime())},
        {"sides", QJsonObject{{"red", sides.red}, {"blue", sides.blue}, {"spectators", sides.spectators}}},
        {"database", database.ok},
        {"database_since", moment(database.ok ? QDateTime() : database.since)},
        {"now", moment(QDateTime::currentDateTimeUtc())},
        {"zone", clock.label()}}));
    // The writer ends a compact object with its closing brace: the array goes in before it.
    out.chop(1);
    // For example {"zone":"X"} loses its brace and ends as {"zone":"X","pilots":[]}. `online` must
    // be one whole JSON array for the result to parse.
    return out + ",\"pilots\":" + online + '}';
}

QByteArray days_json(const QList<DayTotal> &days)
{
    QJsonArray list;
    // The casts choose one QJsonValue constructor; where std::int64_t is long, a bare count would
    // fit several equally.
    for (const DayTotal &day : days)
        list.append(
            QJsonObject{{"date", text(day.date)}, {"flights", qint64(day.flights)}, {"seconds", qint64(day.seconds)}});
    return compact(QJsonDocument(list));
}

QByteArray aircraft_json(const QList<AircraftTotal> &aircraft)
{
    QJsonArray list;
    for (const AircraftTotal &type : aircraft)
        list.append(QJsonObject{
            {"aircraft", text(type.aircraft)}, {"flights", qint64(type.flights)}, {"seconds", qint64(type.seconds)}});
    return compact(QJsonDocument(list));
}

} // namespace qvt
