/*
 * Passes the first refusal from an address and counts the others until the caller ends the minute
 * and takes the count.
 */
#include "feed/refusal_throttle.h"

bool RefusalThrottle::first_this_minute(const QByteArray &address)
{
    if (seen_.contains(address) || seen_.size() >= max_addresses) {
        ++unlogged_;
        return false;
    }
    seen_.insert(address);
    return true;
}

std::uint64_t RefusalThrottle::end_minute()
{
    const std::uint64_t count = unlogged_;
    unlogged_ = 0;
    seen_.clear();
    return count;
}
