#pragma once
// Who the feed has said is online, by name, and one change of it. The feed's thread hands each
// change on as it comes rather than the whole list, so that an event costs the same with ten
// pilots online as with a thousand; whoever keeps a copy elsewhere (the page's live status)
// applies the same changes to it.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <cstdint>

namespace qvt {

// A pilot the feed has said is online: Windows-1251 fields as sent, and when the join came
// (ms since the epoch, UTC), which is when the pilot's flight record began.
struct OnlinePilot {
    QByteArray name;
    QByteArray coalition; // "red", "blue", "spectator"...
    QByteArray aircraft;
    std::int64_t since_ms = 0;

    bool operator==(const OnlinePilot &) const = default;
};

struct RosterChange {
    enum class Kind : std::uint8_t {
        Put,    // the pilot joined, or joined again in another coalition or aircraft
        Remove, // the pilot left (only `pilot.name` is set)
        Clear,  // the game server went away: nobody is online
    };
    Kind kind = Kind::Clear;
    OnlinePilot pilot;
};

class Roster {
public:
    // Whether the change changed anything: a pilot who was not online cannot leave.
    bool apply(const RosterChange &change);

    bool contains(const QByteArray &name) const { return by_name_.contains(name); }
    qsizetype size() const { return by_name_.size(); }
    // By name, in the order of the names' bytes: sorted here, by whoever lists them, so that a
    // change costs the same however many are online.
    QList<OnlinePilot> pilots() const;

private:
    QHash<QByteArray, OnlinePilot> by_name_;
};

} // namespace qvt
