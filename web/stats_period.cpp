/*
 * Turns the period names of a request into StatsPeriod, and each period into how many days before
 * today it starts, with nothing for all time.
 */
#include "web/stats_period.h"

std::optional<StatsPeriod> parse_period(const QString &text)
{
    if (text == QLatin1String("today"))
        return StatsPeriod::today;
    if (text == QLatin1String("7d"))
        return StatsPeriod::week;
    if (text == QLatin1String("30d"))
        return StatsPeriod::month;
    if (text == QLatin1String("all"))
        return StatsPeriod::all;
    return std::nullopt;
}

std::optional<int> period_days_back(StatsPeriod period)
{
    switch (period) {
    case StatsPeriod::today: return 0;
    // Today is itself one of the seven days, hence 7 - 1 = 6.
    case StatsPeriod::week: return 6;
    case StatsPeriod::month: return 29;
    case StatsPeriod::all: break;
    }
    return std::nullopt;
}
