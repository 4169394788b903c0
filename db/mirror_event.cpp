/*
 * Turns a feed message into the event the mirror applies and tells which events write flight
 * records; run_ms, online and recount_run_ms keep their defaults here, for MirrorContext::stamp to
 * fill in.
 */
#include "db/mirror_event.h"

namespace qvt {

std::optional<MirrorEvent> MirrorEvent::from_feed(const FeedMessage &message, bool history)
{
    MirrorEvent event;
    switch (message.kind) {
    case FeedMessage::Kind::Rejected: return std::nullopt;
    case FeedMessage::Kind::Connected: event.kind = Kind::Connected; break;
    case FeedMessage::Kind::Disconnected: event.kind = Kind::Disconnected; break;
    case FeedMessage::Kind::Mission: event.kind = Kind::Mission; break;
    case FeedMessage::Kind::Join: event.kind = Kind::Join; break;
    case FeedMessage::Kind::Leave: event.kind = Kind::Leave; break;
    }
    event.at_ms = message.at_ms;
    event.history = history;
    event.coalition = message.coalition;
    event.pilot = message.pilot;
    event.text = message.text;
    return event;
}

bool MirrorEvent::touches_history() const
{
    // A live event counts only if records were kept when it happened; the journal's flight records
    // count whatever their history flag says, while HistoryMission and HistoryConnected fall to
    // the default.
    switch (kind) {
    case Kind::Join:
    case Kind::Leave:
    case Kind::Disconnected:
    case Kind::Shutdown:
    case Kind::CloseLeft: return history;
    case Kind::HistoryOpen:
    case Kind::HistoryClose:
    case Kind::HistoryCloseAll:
    case Kind::HistoryCloseLeft: return true;
    default: return false;
    }
}

} // namespace qvt
