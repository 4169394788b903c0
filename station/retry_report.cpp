/*
 * Silences repeats by comparing each failure with the last one logged.
 */
#include "station/retry_report.h"

namespace qvt {

void RetryReport::logged(const QByteArray &reason, Clock::time_point now)
{
    reason_ = reason;
    logged_at_ = now;
    quiet_ = 0;
}

bool RetryReport::should_log(const QByteArray &reason, Clock::time_point now)
{
    // A quiet repeat leaves logged_at_ alone, so it never extends the interval.
    if (logged_at_ && reason == reason_ && now - *logged_at_ < every_) {
        ++quiet_;
        return false;
    }
    logged(reason, now);
    return true;
}

} // namespace qvt
