/*
 * Serves mission figures from memory: a call hands KeptReads the kept figure, its age limit in
 * milliseconds and a lambda that runs the matching MissionQueries read on the reads' thread.
 */
#include "web/pilots/mission_reads.h"

namespace qvt {

MissionReads::MissionReads(DbSettings settings, PageClock clock) : queries_(std::move(settings), std::move(clock))
{
    queries_.bind_thread(reads_.thread());
}

MissionReads::~MissionReads()
{
    // A statement stuck on a frozen server would hold the thread's end for its whole timeout.
    queries_.abort();
}

QList<MissionRun> MissionReads::runs()
{
    return reads_.fresh(runs_, runs_ms, [this] { return queries_.runs(); });
}

std::optional<MissionDetail> MissionReads::run(std::int64_t id)
{
    // An id already kept skips the sweep, so a full map does not drop the very figure about to be
    // answered. An unknown id takes an entry too.
    if (details_.size() >= max_kept && !details_.contains(id))
        std::erase_if(details_, [this](const auto &entry) { return reads_.idle(entry.second); });
    return reads_.fresh(details_[id], kept_ms, [this, id] { return queries_.run(id); });
}

PulseFigures MissionReads::pulse()
{
    return reads_.fresh(pulse_, kept_ms, [this] { return queries_.pulse(); });
}

void MissionReads::warm_up(std::function<void()> done)
{
    reads_.warm(runs_, [this] { return queries_.runs(); });
    reads_.warm(pulse_, [this] { return queries_.pulse(); });
    reads_.after(std::move(done));
}

} // namespace qvt
