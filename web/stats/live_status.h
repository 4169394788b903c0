#pragma once
// What the feed says about the game server now, for readers on other threads (the statistics
// page). The thread that reads the feed writes it as events arrive; a reader takes a copy, so
// neither ever waits on the other for longer than a copy. The roster is changed one pilot at a
// time, so an event costs the feed's thread the same however many are online; the list a
// reader is given is made on the reader's side, once per change it sees.
#include "feed/roster.h"
#include "feed/server_status.h"

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <cstdint>
#include <optional>

namespace qvt {

struct LiveSnapshot {
    bool online = false;
    QByteArray mission = ServerStatus::no_mission(); // Windows-1251, as the feed sent it

    bool has_mission() const { return ServerStatus::names_a_mission(mission); }
    std::int32_t players = 0;
    QDateTime online_since; // UTC, when the game server connected; invalid while it is away
    // Who the feed says is online, when a station feeds this status; a page on its own has
    // nothing here and reads the table of pilots online.
    std::optional<QList<OnlinePilot>> roster;
};

class LiveStatus {
public:
    // `since`: when the feed's connection came up, if known; else the moment this is told.
    void set_online(bool online, const QDateTime &since = {});
    void set_mission(const QByteArray &mission);
    void set_players(std::int32_t players);
    // Nothing: no station feeds this status, and the page reads the table.
    void set_roster(std::optional<QList<OnlinePilot>> roster);
    // One change as the feed made it; nothing while no roster is set.
    void change_roster(const RosterChange &change);
    LiveSnapshot snapshot() const;

private:
    mutable QMutex mutex_;
    mutable LiveSnapshot now_; // its roster is made from roster_ when a reader asks after a change
    std::optional<Roster> roster_;
    std::uint64_t roster_version_ = 0;
    mutable std::uint64_t listed_version_ = 0;
};

} // namespace qvt
