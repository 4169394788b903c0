#pragma once
// One thing worth telling the chat: what happened, to whom or what (a pilot's name or a
// mission's, Windows-1251 as the feed sent it) and when.
#include <QByteArray>
#include <cstdint>

namespace qvt {

struct Notice {
    enum class Kind : std::uint8_t { ServerUp, ServerDown, Mission, Join, Leave, DatabaseDown, DatabaseUp };
    Kind kind = Kind::ServerUp;
    QByteArray subject;     // Mission, Join, Leave
    std::int64_t at_ms = 0; // milliseconds since the epoch, UTC
};

} // namespace qvt
