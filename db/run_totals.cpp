#include "db/run_totals.h"

namespace qvt::run_totals {

std::vector<pilot_totals::Bound> after_closes(const std::vector<pilot_totals::Close> &closes)
{
    if (closes.empty())
        return {};
    // The runs of the flights that ended at the closes' moments, read by the `name` key; then each
    // run's flights, read by the `runs` key.
    pilot_totals::Bound summed;
    summed.sql = "UPDATE mission_runs r JOIN (SELECT h.run_id, COUNT(DISTINCT h.name) AS pilots, COUNT(*) AS flights, "
                 "SUM(GREATEST(TIME_TO_SEC(h.time_sum), 0)) AS seconds FROM (SELECT DISTINCT run_id FROM history "
                 "WHERE run_id IS NOT NULL AND (";
    for (std::size_t i = 0; i < closes.size(); ++i) {
        const auto &[name, moment] = closes[i];
        summed.sql += i == 0 ? "(name = ? AND time_out = ?)" : " OR (name = ? AND time_out = ?)";
        summed.values.push_back(name);
        summed.values.push_back(moment.mid(11));
    }
    summed.sql += ")) AS closed STRAIGHT_JOIN history h ON h.run_id = closed.run_id WHERE h." FLIGHT_IS_CLOSED
                  " GROUP BY h.run_id) AS t ON r.id = t.run_id SET r.pilots = t.pilots, r.flights = t.flights, "
                  "r.seconds = t.seconds;";
    return {std::move(summed)};
}

} // namespace qvt::run_totals
