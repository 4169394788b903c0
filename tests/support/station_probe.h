#pragma once
// What a test or a benchmark may ask a station that the program itself never does: how many
// events wait for the database, and a wait until every event so far is written. The program
// never waits on the database while it runs, so these live here, not on Station.
#include "station/station.h"

#include <chrono>

namespace qvt {

class StationProbe {
public:
    explicit StationProbe(Station &station) : station_(station) {}

    // Events posted but not yet written because the database is away.
    std::size_t held_events() const { return station_.worker_ ? station_.worker_->held_count() : 0; }
    // Events the worker has written so far (a benchmark's backlog is what was fed less these).
    std::uint64_t written_events() const { return station_.worker_ ? station_.worker_->written_count() : 0; }
    // Takes what the worker has reported so far, without waiting for the event loop.
    void take_reports() const { station_.take_reports(); }
    // Waits until every event so far is written (or held) and its reports taken.
    bool wait_for_database(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
    {
        const bool flushed = !station_.worker_ || station_.worker_->flush(timeout);
        station_.take_reports();
        return flushed;
    }

private:
    Station &station_;
};

} // namespace qvt
