/*
 * Keeps the current status from the feed's events and tells the listener of changes. apply() picks
 * a handler by the event's kind; a handler sets a field before reporting it, so a listener that
 * reads it back gets the new value. Roster edits pass through change_roster(), and players_ keeps
 * in step with the roster because joined() and left() test contains() before the edit.
 */
#include "feed/server_status.h"

#include "text/bytes.h"
#include "text/cp1251.h"
#include "text/printable.h"

namespace qvt {

using namespace Qt::StringLiterals;

void ServerStatus::apply(const FeedMessage &event)
{
    // No field is locked, so all events must come on one thread.
    thread_check_.check("ServerStatus::apply");
    switch (event.kind) {
    case FeedMessage::Kind::Connected: connected(event); break;
    case FeedMessage::Kind::Disconnected: disconnected(); break;
    case FeedMessage::Kind::Mission: mission_loaded(event); break;
    case FeedMessage::Kind::Join: joined(event); break;
    case FeedMessage::Kind::Leave: left(event); break;
    case FeedMessage::Kind::Rejected: reports_.logged(event.line); break;
    default: break;
    }
}

void ServerStatus::connected(const FeedMessage &event)
{
    online_ = true;
    reports_.online_changed(true);
    reports_.logged(u"Соединение с сервером "_s + shown_field(event.text) +
                    u" успешно установлено, начало передачи данных..."_s);
}

void ServerStatus::disconnected()
{
    online_ = false;
    reports_.online_changed(false);
    mission_ = no_mission();
    reports_.mission_changed(mission_);
    change_roster({RosterChange::Kind::Clear, {}});
    // Set outright rather than counted down, and reported even if it was 0 already.
    players_ = 0;
    reports_.players_changed(players_);
    reports_.logged(u"Соединение прервано (сервер отключился или меняет миссию)"_s);
}

// A change without effect, such as a Clear of an empty roster, goes no further.
void ServerStatus::change_roster(const RosterChange &change)
{
    if (roster_.apply(change))
        reports_.roster_changed(change);
}

void ServerStatus::mission_loaded(const FeedMessage &event)
{
    mission_ = event.text;
    reports_.mission_changed(mission_);
    reports_.logged(u"Загружена миссия "_s + shown_field(mission_));
}

void ServerStatus::say_if_cut(const FeedMessage &event)
{
    if (!event.pilot.name_cut())
        return;
    // Already cut to 32 bytes, so long names that begin alike share one log line.
    const QByteArray name = bytes(event.pilot.name.view()).toByteArray();
    if (!long_names_.first_time(name))
        return;
    reports_.logged(
        u"Имя пилота длиннее %1 байт (%2 байт) сохраняется обрезанным: "_s.arg(qulonglong(event.pilot.name.capacity()))
            .arg(qulonglong(event.pilot.name_sent)) +
        shown_field(name));
}

void ServerStatus::joined(const FeedMessage &event)
{
    say_if_cut(event);
    const QByteArray name = bytes(event.pilot.name.view()).toByteArray();
    // Asked before the Put, after which it would always be true: a pilot who joins twice, in
    // another aircraft the second time, counts once.
    if (!roster_.contains(name))
        ++players_;
    // A join of a pilot already online is a change of coalition or aircraft: a new flight.
    change_roster({RosterChange::Kind::Put,
                   {name, bytes(coalitions[event.coalition]).toByteArray(),
                    bytes(event.pilot.aircraft.view()).toByteArray(), event.at_ms}});
    reports_.players_changed(players_);
    const std::string_view coalition = coalitions[event.coalition];
    reports_.logged(shown_field(name) + u" зашел за "_s + QLatin1String(coalition.data(), qsizetype(coalition.size())) +
                    u" на "_s + shown_field(bytes(event.pilot.aircraft.view())));
}

void ServerStatus::left(const FeedMessage &event)
{
    say_if_cut(event);
    // Only a pilot who was online lowers the count, so it never goes below zero.
    const QByteArray name = bytes(event.pilot.name.view()).toByteArray();
    if (roster_.contains(name)) {
        --players_;
        change_roster({RosterChange::Kind::Remove, {name, {}, {}, 0}});
    }
    // Sent for a pilot who was not online too, with the count unchanged.
    reports_.players_changed(players_);
    reports_.logged(shown_field(name) + u" отключился (или зашел за зрителя)"_s);
}

} // namespace qvt
