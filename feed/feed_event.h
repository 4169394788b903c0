#pragma once
// One read of the feed, decoded once on the thread that reads it and handed on as a typed
// event: the database side never sees the raw text again. Each event carries the moment it
// arrived, so a flight keeps its true times however late its statements run.
#include "feed/pilot_info.h"

#include <QByteArray>
#include <QMetaType>
#include <cstdint>

struct FeedEvent {
    enum class Kind : std::uint8_t {
        Connected,    // text: the peer's host name (may be empty)
        Disconnected, // the game server went away: everything resets
        Mission,      // text: the mission's name
        Join,         // pilot, coalition
        Leave,        // pilot
        Rejected,     // text: the log line that says what was wrong with the text
        // Flight records carried over from a run that ended while they were held; text: the
        // database server they were written for (empty: not known).
        HistoryOpen,  // pilot (name, aircraft)
        HistoryClose, // pilot (name)
        HistoryCloseAll,
        // The program's own: the tables are made to agree with "nobody online, no mission"
        // once the database is ready, and once more on the way out.
        Startup,
        Shutdown,
        // After the start-up and the last run's records: flights a crash left open end at the
        // moment the last run was last known alive (at_ms; 0 when not known).
        CloseLeft,
    };

    Kind kind = Kind::Rejected;
    std::int64_t at_ms = 0; // when it arrived: milliseconds since the epoch, UTC
    bool history = false;   // whether flight records were kept when it arrived
    std::uint8_t coalition = 0;
    TPilotInfo pilot;
    QByteArray text;

    bool touches_history() const;
    // Connections and rejected texts are only reported: no statement goes with them.
    bool has_statements() const { return kind != Kind::Connected && kind != Kind::Rejected; }
};

Q_DECLARE_METATYPE(FeedEvent)

// Longer texts are not decoded: a game server's messages are a few dozen bytes.
inline constexpr qsizetype max_feed_text = 64 * 1024;

// Decodes one received text. A text that cannot be decoded becomes a Rejected event whose
// line says why; an action (or a joining pilot's coalition) that is not an integer throws
// ConvertError, which the caller reports. Returns false for an empty text: it is no message.
bool decode_feed_text(QByteArrayView text, FeedEvent &event);
