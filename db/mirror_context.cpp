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

// A flight shorter than this is pruned at its close, whichever way the server's seconds fall: it
// changes no run's figures.
constexpr std::int64_t surely_pruned_ms = 119'000;

void MirrorContext::stamp(MirrorEvent &event)
{
    using Kind = MirrorEvent::Kind;
    const auto close = [&](const QByteArray &key) {
        const auto flight = online_.constFind(key);
        if (flight == online_.cend()) {
            if (since_startup_)
                event.recount_run_ms = 0; // the start-up's close ended every flight it did not see
            return;
        }
        event.recount_run_ms = event.at_ms - flight->began_ms < surely_pruned_ms ? 0 : flight->run_ms;
    };
    switch (event.kind) {
    case Kind::Mission: run_ms_ = event.at_ms; break;
    case Kind::Join: {
        const QByteArray key = pilot_key(event);
        close(key);
        online_.insert(key, {event.at_ms, run_ms_});
        break;
    }
    case Kind::Leave: {
        const QByteArray key = pilot_key(event);
        close(key);
        online_.remove(key);
        break;
    }
    // The game server, or the program, starts again: nobody is online and no mission runs until
    // the feed says so.
    case Kind::Disconnected:
    case Kind::Startup:
    case Kind::Shutdown:
        since_startup_ = since_startup_ || event.kind == Kind::Startup;
        online_.clear();
        run_ms_ = 0;
        break;
    default: return; // a journal's record carries its own
    }
    event.run_ms = run_ms_;
    event.online = std::int32_t(online_.size());
}

} // namespace qvt
