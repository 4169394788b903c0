#include "db/mirror_context.h"

#include "text/bytes.h"

namespace qvt {

namespace {

// The tables compare names as cp1251_bin does, ignoring trailing spaces: "A" and "A " are one
// pilot online.
QByteArray pilot_key(const MirrorEvent &event)
{
    QByteArrayView name = bytes(event.pilot.name.view());
    while (!name.isEmpty() && name.back() == ' ')
        name.chop(1);
    return name.toByteArray();
}

} // namespace

void MirrorContext::stamp(MirrorEvent &event)
{
    using Kind = MirrorEvent::Kind;
    switch (event.kind) {
    case Kind::Mission: run_ms_ = event.at_ms; break;
    case Kind::Join: online_.insert(pilot_key(event)); break;
    case Kind::Leave: online_.remove(pilot_key(event)); break;
    // The game server, or the program, starts again: nobody is online and no mission runs until
    // the feed says so.
    case Kind::Disconnected:
    case Kind::Startup:
    case Kind::Shutdown:
        online_.clear();
        run_ms_ = 0;
        break;
    default: return; // a journal's record carries its own
    }
    event.run_ms = run_ms_;
    event.online = std::int32_t(online_.size());
}

} // namespace qvt
