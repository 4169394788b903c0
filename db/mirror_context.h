#pragma once
// What an event means beside what it says, told by the events before it in the order the feed
// sent them: the mission run it came in and how many pilots were online after it. It is read
// once, as events are handed to the worker, and travels with each event (and in the journal),
// so that an event written again, a group redone event by event or a journal replayed twice
// writes the same figures as the first time: the mirror's own state would have moved on.
#include "db/mirror_event.h"

#include <QByteArray>
#include <QSet>

namespace qvt {

class MirrorContext {
public:
    // Sets the event's run_ms and online from the events before it, then takes it into account.
    void stamp(MirrorEvent &event);

private:
    QSet<QByteArray> online_; // by the name the tables compare
    std::int64_t run_ms_ = 0;
};

} // namespace qvt
