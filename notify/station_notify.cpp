/*
 * Watches the station and posts a notice when something worth telling changes. Feed signals report
 * the server, missions and pilots, while a timer polls the database's state; each handler compares
 * with the last value kept here, and post filters by the configured events. If the setup is
 * disabled, nothing is connected and no notifier exists.
 */
#include "notify/station_notify.h"

#include "text/bytes.h"
#include "text/cp1251.h"

namespace qvt {

StationNotify::StationNotify(Station &station, Notifier::Options options) : station_(station)
{
    setup_ = notify_setup(station.started_settings());
    for (const QByteArray &line : setup_.problems)
        station.add_log(line);
    if (!setup_.enabled)
        return;
    const std::shared_ptr<Metrics> &metrics = station.environment().metrics;
    notifier_.emplace(setup_, metrics, options);
    // The signal comes from the notifier's thread; naming this as the context makes the line be
    // logged on this object's thread.
    connect(&*notifier_, &Notifier::logged, this, [this](const QByteArray &line) { station_.add_log(line); });
    station.add_log(ru("Уведомления отправляются на ") + setup_.where());

    // The present state is taken as known before connecting, so what already holds at the start is
    // not announced as a change.
    online_ = station.feed().online();
    mission_ = station.feed().mission();
    connect(&station.feed(), &FeedIntake::online_changed, this, [this](bool online) {
        if (online != online_)
            post(online ? Notice::Kind::ServerUp : Notice::Kind::ServerDown);
        online_ = online;
    });
    connect(&station.feed(), &FeedIntake::mission_changed, this, [this](const QByteArray &mission) {
        // What the window shows with no mission loaded is no news.
        if (mission != mission_ && ServerStatus::names_a_mission(mission))
            post(Notice::Kind::Mission, mission);
        // Kept even when nothing was posted: if a mission ends and the same one is loaded again,
        // it counts as new.
        mission_ = mission;
    });
    connect(&station.feed(), &FeedIntake::decoded, this, [this](const FeedMessage &event) {
        if (event.kind == FeedMessage::Kind::Join || event.kind == FeedMessage::Kind::Leave)
            post(event.kind == FeedMessage::Kind::Join ? Notice::Kind::Join : Notice::Kind::Leave,
                 bytes(event.pilot.name.view()).toByteArray());
    });
    // The worker tells the database's state through the metrics alone; a look each second is
    // cheap and needs no hook in it.
    database_up_ = metrics->database_up();
    database_watch_.setInterval(1000);
    connect(&database_watch_, &QTimer::timeout, this, &StationNotify::watch_database);
    database_watch_.start();
}

// Compares only what each look finds, so a state is announced once however long it lasts.
void StationNotify::watch_database()
{
    const bool up = station_.environment().metrics->database_up();
    if (up != database_up_)
        post(up ? Notice::Kind::DatabaseUp : Notice::Kind::DatabaseDown);
    database_up_ = up;
}

void StationNotify::post(Notice::Kind kind, const QByteArray &subject)
{
    // notifier_ is used unchecked because callers are connected only after it is made. The time is
    // taken now, so the window and retries do not shift it.
    if (setup_.wants(kind))
        notifier_->post({kind, subject, QDateTime::currentMSecsSinceEpoch()});
}

} // namespace qvt
