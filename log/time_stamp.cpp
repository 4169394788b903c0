/*
 * Supplies the UTC clock and formats a clock's time as the log's fixed-width, nine-byte stamp.
 */
#include "log/time_stamp.h"

#include <QDateTime>

namespace qvt {

TimeOfDay system_clock()
{
    return [] { return QDateTime::currentDateTimeUtc().time(); };
}

QByteArray get_time_str(const TimeOfDay &clock)
{
    const QTime utc = clock();
    // The remainder wraps past midnight: 22 UTC gives 25 % 24 = 1.
    const int hour = (utc.hour() + 3) % 24;
    const int fields[3] = {hour, utc.minute(), utc.second()};
    // The last byte keeps this fill as the closing dot.
    QByteArray stamp(9, '.');
    for (int i = 0; i < 3; ++i) {
        stamp[i * 3] = char('0' + fields[i] / 10);
        stamp[i * 3 + 1] = char('0' + fields[i] % 10);
        if (i < 2)
            stamp[i * 3 + 2] = ':';
    }
    return stamp;
}

} // namespace qvt
