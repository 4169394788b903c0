#pragma once
// One read of the feed, decoded once on the thread that reads it and handed on as a typed
// message: nothing after the feed sees the raw text again. Each message carries the moment it
// arrived, so a flight keeps its true times however late its statements run.
#include "feed/pilot_info.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <cstdint>

namespace qvt {

struct FeedMessage {
    enum class Kind : std::uint8_t {
        Connected,    // text: the peer's host name (may be empty)
        Disconnected, // the game server went away: everything resets
        Mission,      // text: the mission's name
        Join,         // pilot, coalition
        Leave,        // pilot
        Rejected,     // line: the log line that says what was wrong with the text
    };

    Kind kind = Kind::Rejected;
    std::int64_t at_ms = 0; // when it arrived: milliseconds since the epoch, UTC
    std::uint8_t coalition = 0;
    TPilotInfo pilot;
    QByteArray text; // the feed's own bytes
    QString line;    // a message of the program's own
};

} // namespace qvt

Q_DECLARE_METATYPE(qvt::FeedMessage)

namespace qvt {

// Longer texts are not decoded: a game server's messages are a few dozen bytes.
inline constexpr qsizetype max_feed_text = 64 * 1024;

// Decodes one received text. A text that cannot be decoded becomes a Rejected message whose
// line says why; an action (or a joining pilot's coalition) that is not an integer throws
// ConvertError, which the caller reports. Returns false for an empty text: it is no message.
bool decode_feed_text(QByteArrayView text, FeedMessage &message);

} // namespace qvt
