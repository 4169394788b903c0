#pragma once
// The mission runs and the pulse as the page shows them, each kept and read again behind the
// answers on a thread of its own (KeptReads, web/reads/kept_reads.h), on a connection of its own: the
// latest runs for ten seconds, a run's page and the pulse's figures for a minute. A run's page
// is kept by its id; at most max_kept of them, the idle ones going first when full, so that a
// crawler walking every run keeps memory bounded.
#include "web/pilots/mission_queries.h"
#include "web/reads/kept_reads.h"

#include <functional>
#include <map>

namespace qvt {

class MissionReads {
public:
    static constexpr qint64 runs_ms = 10000;
    static constexpr qint64 kept_ms = 60000;
    static constexpr size_t max_kept = 64;

    explicit MissionReads(DbSettings settings, PageClock clock = {});
    ~MissionReads();

    // Each throws ReadPending or DbError as KeptReads::fresh.
    QList<MissionRun> runs();
    std::optional<MissionDetail> run(std::int64_t id);
    PulseFigures pulse();

    void set_listener(std::function<void()> listener) { reads_.set_listener(std::move(listener)); }
    // Asks for the first reads of the runs and the pulse; `done` runs on the reads' thread once
    // they are over.
    void warm_up(std::function<void()> done);
    DatabaseState database() const { return reads_.database(); }

private:
    MissionQueries queries_; // used on reads_' thread only
    KeptFigure<QList<MissionRun>> runs_;
    KeptFigure<PulseFigures> pulse_;
    std::map<std::int64_t, KeptFigure<std::optional<MissionDetail>>> details_;
    KeptReads reads_; // last: its thread ends before anything it reads into goes
};

} // namespace qvt
