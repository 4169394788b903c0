/*
 * Keeps the program's counters and states: the online time moves only when the state changes, and
 * refusal texts are copied under a mutex.
 */
#include "metrics/metrics.h"

namespace qvt {

void Metrics::set_game_online(bool online, std::int64_t at_ms)
{
    if (game_online_.exchange(online, std::memory_order_relaxed) != online)
        online_since_ms_.store(online ? at_ms : 0, std::memory_order_relaxed);
}

void Metrics::count_request(int status)
{
    std::size_t index = 0;
    // The 0 entry ends the search, so a status not listed before it is counted there.
    while (http_statuses[index] != status && http_statuses[index] != 0)
        ++index;
    bump(requests_[index]);
}

void Metrics::set_refusal(Refusal which, const QString &reason)
{
    const std::lock_guard lock(refusals_mutex_);
    refusals_[std::size_t(which)] = reason;
}

QString Metrics::refusal(Refusal which) const
{
    const std::lock_guard lock(refusals_mutex_);
    return refusals_[std::size_t(which)];
}

} // namespace qvt
