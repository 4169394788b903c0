#pragma once
// Each mission run's figures in mission_runs, kept by the mirror beside every close of a flight:
// how many pilots flew in it, its flights and their time (its closed flights that began in it),
// recomputed from history along its `runs` key (the key holds the run alone, so that a flight's
// close never touches it), never added to, so a close written twice leaves them as
// once; and the most pilots online at once during it, which only ever grows.
#include "db/pilot_totals.h"

#include <string_view>
#include <vector>

namespace qvt::run_totals {

// The runs of the flights some closes ended, found from the flights that ended at their moments
// and summed again; nothing for no closes. A close whose flight was pruned as too short changed
// nothing that was counted. For the closes whose run the order of events does not tell.
std::vector<pilot_totals::Bound> after_closes(const std::vector<pilot_totals::Close> &closes);

// The run loaded at a moment, summed again along the `runs` key.
#define RUN_FLIGHTS " FROM history h WHERE h.run_id = r.id AND h." FLIGHT_IS_CLOSED ")"
inline constexpr std::string_view recount_run_sql =
    "UPDATE mission_runs r SET r.pilots = (SELECT COUNT(DISTINCT h.name)" RUN_FLIGHTS
    ", r.flights = (SELECT COUNT(*)" RUN_FLIGHTS
    ", r.seconds = (SELECT COALESCE(SUM(GREATEST(TIME_TO_SEC(h.time_sum), 0)), 0)" RUN_FLIGHTS " WHERE r.loaded = ?;";
// The pilots online at a moment of the run loaded at the second value.
inline constexpr std::string_view peak_sql =
    "UPDATE mission_runs SET peak=GREATEST(peak, CAST(? AS UNSIGNED)) WHERE loaded=?;";
// The most a run's peak holds.
inline constexpr std::int32_t max_peak = 65535;

} // namespace qvt::run_totals
