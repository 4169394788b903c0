/*
 * Listens to a running station and posts a notice when something changes. The constructor reads
 * the setup, creates one or two notifiers and connects to the feed; a timer watches the database
 * state. Each handler compares the new state with the remembered one, and post filters by the
 * chosen events and picks the notifier. finish flushes both notifiers when the application is
 * about to quit.
 */
#include "notify/station_notify.h"

#include "text/bytes.h"
#include "text/cp1251.h"

#include <QCoreApplication>

namespace qvt {

using namespace Qt::StringLiterals;

StationNotify::StationNotify(Station &station, Notifier::Options options) : station_(station)
{
    setup_ = notify_setup(station.started_settings());
    for (const QString &line : setup_.problems)
        station.add_log(line);
    for (const QString &line : setup_.warnings)
        station.add_log(u"Предупреждение: "_s + line);
    // notifier_ stays empty from here on, and nothing below is connected. is_running and finish
    // rely on that, and post may therefore use notifier_ unchecked.
    if (!setup_.enabled)
        return;
    const std::shared_ptr<Metrics> &metrics = station.environment().metrics;
    const auto log_from = [this](Notifier &notifier) {
        // With this object as context, a line emitted on another thread is queued to this object's
        // thread, and add_log runs there.
        connect(&notifier, &Notifier::logged, this, [this](const QString &line) { station_.add_log(line); });
    };
    notifier_.emplace(setup_, metrics, options);
    log_from(*notifier_);
    QString where = u"Уведомления отправляются на "_s + setup_.where();
    if (!setup_.admin_url.isEmpty()) {
        admin_notifier_.emplace(setup_.for_admin(), metrics, options);
        log_from(*admin_notifier_);
        where += u", события server и database на "_s + setup_.for_admin().where();
    }
    station.add_log(where);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &StationNotify::finish);

    // The current state is remembered before connecting, so what was already true at the start is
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
            post({Notice::Kind::Mission, mission, QDateTime::currentMSecsSinceEpoch()});
        // Remembered even when not posted: after mission A, then none, then A again, A differs
        // from the stored value and is announced a second time.
        mission_ = mission;
    });
    // Joins and leaves carry the event's own time, while the other notices are stamped when the
    // change is noticed.
    connect(&station.feed(), &FeedIntake::decoded, this, [this](const FeedMessage &event) {
        const QByteArray name = bytes(event.pilot.name.view()).toByteArray();
        if (event.kind == FeedMessage::Kind::Join)
            post({Notice::Kind::Join, name, event.at_ms, event.coalition,
                  bytes(event.pilot.aircraft.view()).toByteArray()});
        else if (event.kind == FeedMessage::Kind::Leave)
            post({Notice::Kind::Leave, name, event.at_ms});
    });
    // The worker tells the database's state through the metrics alone; a look each second is
    // cheap and needs no hook in it.
    database_up_ = metrics->database_up();
    database_watch_.setInterval(1000);
    connect(&database_watch_, &QTimer::timeout, this, &StationNotify::watch_database);
    database_watch_.start();
}

void StationNotify::watch_database()
{
    thread_check_.check("StationNotify::watch_database");
    // Only the state at each look is compared, so an outage that begins and ends between two looks
    // posts nothing.
    const bool up = station_.environment().metrics->database_up();
    if (up != database_up_)
        post(up ? Notice::Kind::DatabaseUp : Notice::Kind::DatabaseDown);
    database_up_ = up;
}

void StationNotify::post(Notice notice)
{
    thread_check_.check("StationNotify::post");
    if (!setup_.wants(notice.kind))
        return;
    // Without an admin notifier the operator's notices go to the ordinary one.
    Notifier &to = admin_notifier_ && notice.for_admin() ? *admin_notifier_ : *notifier_;
    to.post(std::move(notice));
}

void StationNotify::finish()
{
    thread_check_.check("StationNotify::finish");
    if (!notifier_)
        return;
    database_watch_.stop();
    // Both go at once, within one bound: a stop waits for the slower, not for the sum.
    const auto until = std::chrono::steady_clock::now() + stop_bound;
    notifier_->begin_finish();
    if (admin_notifier_)
        admin_notifier_->begin_finish();
    std::uint64_t unsent = notifier_->end_finish(until);
    if (admin_notifier_)
        unsent += admin_notifier_->end_finish(until);
    if (unsent > 0)
        station_.add_log(u"Остановка: не отправлено уведомлений: "_s + QString::number(unsent));
}

} // namespace qvt
