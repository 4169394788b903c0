#pragma once
// What an event means beside what it says, told by the events before it in the order the feed
// sent them: the mission run it came in and how many pilots were online after it. It is read
// once, as events are handed to the worker, and travels with each event (and in the journal),
// so that an event written again, a group redone event by event or a journal replayed twice
// writes the same figures as the first time: the mirror's own state would have moved on.
#include "db/mirror_event.h"

#include <QByteArray>
#include <QHash>

namespace qvt {

class MirrorContext {
public:
    // Sets the event's run_ms, online and recount_run_ms from the events before it, then takes it
    // into account.
    void stamp(MirrorEvent &event);

private:
    struct Flight {
        std::int64_t began_ms = 0;
        std::int64_t run_ms = 0;
    };
    QHash<QByteArray, Flight> online_; // by the name the tables compare
    std::int64_t run_ms_ = 0;
    // A start-up came first: the flights open are those of the pilots online here (its close of
    // what a crash left follows it, before any feed event).
    bool since_startup_ = false;
};

} // namespace qvt
