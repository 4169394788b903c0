#pragma once
// What the mirror writes: the feed's messages that change the tables, the program's own steps
// (start-up, shutdown, the flights a crash left open) and flight records carried over in a
// journal from a run that ended while they were held. Each carries the moment it happened, so a
// flight keeps its true times however late its statements run, and whether flight records were
// kept then.
#include "feed/feed_message.h"

#include <optional>

namespace qvt {

struct MirrorEvent {
    enum class Kind : std::uint8_t {
        Connected,    // a game server connected: its connected period begins
        Disconnected, // the game server went away: everything resets
        Mission,      // text: the mission's name
        Join,         // pilot, coalition
        Leave,        // pilot
        // Flight records carried over from a run that ended while they were held; server: the
        // database server they were written for (empty: not known).
        HistoryOpen,  // pilot (name, aircraft), coalition (unknown_side in an older journal), run_ms
        HistoryClose, // pilot (name)
        HistoryCloseAll,
        HistoryMission, // text: the mission's name; it starts a run, and leaves cur_mission alone
        HistoryConnected,
        // The program's own: the tables are made to agree with "nobody online, no mission"
        // once the database is ready, and once more on the way out.
        Startup,
        Shutdown,
        // After the start-up and the last run's records: flights a crash left open end at the
        // moment the last run was last known alive (at_ms), or at their own start when they
        // began after it or it is not known (0).
        CloseLeft,
        // A CloseLeft carried over in a journal, from a start that never reached the database;
        // server as for the records above.
        HistoryCloseLeft,
    };
    // A flight whose side is not known (a record of an older journal) is stored without one.
    static constexpr std::uint8_t unknown_side = 0xff;

    Kind kind = Kind::Startup;
    std::int64_t at_ms = 0; // milliseconds since the epoch, UTC
    bool history = false;   // whether flight records were kept when it happened
    std::uint8_t coalition = 0;
    TPilotInfo pilot;
    QByteArray text;
    QByteArray server;
    // What the event alone does not say, told by the order of the feed (MirrorContext): the
    // moment the mission run it came in was loaded (0: no mission loaded since the game server
    // connected, or not known), and the pilots online after it (-1: not known).
    std::int64_t run_ms = 0;
    std::int32_t online = -1;
    // For a join or a leave, the run whose figures its close of the pilot's flight changes: its
    // loaded moment, 0 for none (no flight open, one begun outside any run, or one too short to
    // be kept), -1 when not known (a flight begun before this run of the program saw it).
    std::int64_t recount_run_ms = -1;

    // What a feed message asks of the tables; nothing for a rejected text, which is only
    // reported.
    static std::optional<MirrorEvent> from_feed(const FeedMessage &message, bool history);

    bool touches_history() const;
};

} // namespace qvt
