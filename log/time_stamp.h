#pragma once
#include <QByteArray>
#include <QTime>
#include <functional>

namespace qvt {

// Where the time of day comes from, in UTC; injected so that tests can set the hour.
using TimeOfDay = std::function<QTime()>;

TimeOfDay system_clock();

// "HH:MM:SS." at a fixed three hours east of UTC: the server's players read Moscow time,
// and the stamp deliberately follows no daylight-saving rule.
QByteArray get_time_str(const TimeOfDay &clock);

} // namespace qvt
