#include "feed/server_status.h"

#include "text/bytes.h"
#include "text/cp1251.h"

namespace qvt {

namespace {

// Feed fields in a log line: one message, one line, whatever bytes it carried.
QByteArray shown(QByteArrayView field) { return bytes(printable_field(chars(field))).toByteArray(); }

} // namespace

void ServerStatus::apply(const FeedMessage &event)
{
    thread_check_.check("ServerStatus::apply");
    switch (event.kind) {
    case FeedMessage::Kind::Connected: connected(event); break;
    case FeedMessage::Kind::Disconnected: disconnected(); break;
    case FeedMessage::Kind::Mission: mission_loaded(event); break;
    case FeedMessage::Kind::Join: joined(event); break;
    case FeedMessage::Kind::Leave: left(event); break;
    case FeedMessage::Kind::Rejected: reports_.logged(event.text); break;
    default: break;
    }
}

void ServerStatus::connected(const FeedMessage &event)
{
    online_ = true;
    reports_.online_changed(true);
    static const QByteArray before = ru("Соединение с сервером ");
    static const QByteArray after = ru(" успешно установлено, начало передачи данных...");
    reports_.logged(before + shown(event.text) + after);
}

void ServerStatus::disconnected()
{
    online_ = false;
    reports_.online_changed(false);
    mission_ = no_mission();
    reports_.mission_changed(mission_);
    change_roster({RosterChange::Kind::Clear, {}});
    players_ = 0;
    reports_.players_changed(players_);
    static const QByteArray line = ru("Соединение прервано (сервер отключился или меняет миссию)");
    reports_.logged(line);
}

void ServerStatus::change_roster(const RosterChange &change)
{
    if (roster_.apply(change))
        reports_.roster_changed(change);
}

void ServerStatus::mission_loaded(const FeedMessage &event)
{
    mission_ = event.text;
    reports_.mission_changed(mission_);
    static const QByteArray before = ru("Загружена миссия ");
    reports_.logged(before + shown(mission_));
}

void ServerStatus::say_if_cut(const FeedMessage &event)
{
    if (!event.pilot.name_cut())
        return;
    const QByteArray name = bytes(event.pilot.name.view()).toByteArray();
    if (!long_names_.first_time(name))
        return;
    reports_.logged(ru("Имя пилота длиннее ") + QByteArray::number(qulonglong(event.pilot.name.capacity())) +
                    ru(" байт (") + QByteArray::number(qulonglong(event.pilot.name_sent)) +
                    ru(" байт) сохраняется обрезанным: ") + shown(name));
}

void ServerStatus::joined(const FeedMessage &event)
{
    say_if_cut(event);
    const QByteArray name = bytes(event.pilot.name.view()).toByteArray();
    if (!roster_.contains(name))
        ++players_;
    // A join of a pilot already online is a change of coalition or aircraft: a new flight.
    change_roster({RosterChange::Kind::Put,
                   {name, bytes(coalitions[event.coalition]).toByteArray(),
                    bytes(event.pilot.aircraft.view()).toByteArray(), event.at_ms}});
    reports_.players_changed(players_);
    static const QByteArray joined_for = ru(" зашел за "), in = ru(" на ");
    reports_.logged(shown(name) + joined_for + bytes(coalitions[event.coalition]).toByteArray() + in +
                    shown(bytes(event.pilot.aircraft.view())));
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
    reports_.players_changed(players_);
    static const QByteArray line = ru(" отключился (или зашел за зрителя)");
    reports_.logged(shown(name) + line);
}

} // namespace qvt
