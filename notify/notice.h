#pragma once
// One thing worth telling the chat: what happened, to whom or what (a pilot's name or a
// mission's, Windows-1251 as the feed sent it), on which side and in what for a join, and when.
#include <QByteArray>
#include <cstdint>

namespace qvt {

struct Notice {
    // Test: qvt --notify-test's message, sent to each webhook and never posted by the station.
    enum class Kind : std::uint8_t { ServerUp, ServerDown, Mission, Join, Leave, DatabaseDown, DatabaseUp, Test };

    Notice() = default;
    Notice(Kind kind, QByteArray subject, std::int64_t at_ms, std::uint8_t coalition = 0, QByteArray aircraft = {})
        : kind(kind), subject(std::move(subject)), at_ms(at_ms), coalition(coalition), aircraft(std::move(aircraft))
    {
    }

    Kind kind = Kind::ServerUp;
    QByteArray subject;         // Mission, Join, Leave
    std::int64_t at_ms = 0;     // milliseconds since the epoch, UTC
    std::uint8_t coalition = 0; // Join: the feed's code, already checked (feed/pilot_info.h)
    QByteArray aircraft;        // Join

    // The game server's and the database's state: what an operator acts on, not the players.
    bool for_admin() const
    {
        return kind == Kind::ServerUp || kind == Kind::ServerDown || kind == Kind::DatabaseDown ||
               kind == Kind::DatabaseUp;
    }
};

} // namespace qvt
