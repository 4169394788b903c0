#pragma once
#include <QByteArray>
#include <QTime>
#include <functional>

// The time of day in UTC; injected so that tests can set the hour.
using Clock = std::function<QTime()>;

Clock system_clock();

// "HH:MM:SS." at a fixed three hours east of UTC: the server's players read Moscow time,
// and the stamp deliberately follows no daylight-saving rule.
QByteArray get_time_str(const Clock &clock);
