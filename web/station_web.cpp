#include "web/station_web.h"

#include "station/connection_settings.h"
#include "web/web_settings.h"
#include "web/web_start.h"

namespace qvt {

namespace {

// When the feed's connection came up, as the station noted it: a game server already online
// when the page starts has been so since then, not since the page's start.
QDateTime online_since(const Station &station)
{
    const auto &metrics = station.environment().metrics;
    const std::int64_t since_ms = metrics ? metrics->online_since_ms() : 0;
    return since_ms > 0 ? QDateTime::fromMSecsSinceEpoch(since_ms, Qt::UTC) : QDateTime();
}

} // namespace

StationWeb::StationWeb(Station &station)
{
    const Settings &settings = station.started_settings();
    live_.set_online(station.feed().online(), online_since(station));
    live_.set_mission(station.feed().mission());
    live_.set_players(station.feed().players());
    live_.set_roster(station.feed().roster());
    connect(&station.feed(), &FeedIntake::online_changed, this,
            [this, &station](bool online) { live_.set_online(online, online_since(station)); });
    connect(&station.feed(), &FeedIntake::mission_changed, this,
            [this](const QByteArray &mission) { live_.set_mission(mission); });
    connect(&station.feed(), &FeedIntake::players_changed, this,
            [this](std::int32_t players) { live_.set_players(players); });
    connect(&station.feed(), &FeedIntake::roster_changed, this,
            [this](const RosterChange &change) { live_.change_roster(change); });
    const WebSettings web = read_web_settings(settings);
    if (!web.enabled && web.problem.isEmpty()) {
        if (station.environment().log_start)
            station.add_log(web_off_line());
        return;
    }
    DbSettings database = station.environment().database;
    apply_connection_settings(settings, database);
    apply_web_account(settings, database);
    server_.emplace(database, live_, station.environment().metrics);
    // The event log is the main thread's: the line is handed over to it.
    server_->set_log([this, &station](const QString &line) {
        QMetaObject::invokeMethod(this, [&station, line] { station.add_log(line); });
    });
    for (const QString &line : start_web(*server_, web))
        station.add_log(line);
}

StationWeb::~StationWeb()
{
    if (server_)
        server_->stop();
}

} // namespace qvt
