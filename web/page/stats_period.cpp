/*
 * Turns the period words of an address into StatsPeriod values and back, and into days to go back.
 * One array indexed by the enum's value serves both directions.
 */
#include "web/page/stats_period.h"

namespace qvt {

namespace {

const char *const words[stats_period_count] = {"today", "7d", "30d", "all"};

} // namespace

std::optional<StatsPeriod> parse_period(const QString &text)
{
    for (int i = 0; i < stats_period_count; ++i)
        if (text == QLatin1String(words[i]))
            return StatsPeriod(i);
    return std::nullopt;
}

const char *period_word(StatsPeriod period) { return words[int(period)]; }

std::optional<int> period_days_back(StatsPeriod period)
{
    switch (period) {
    case StatsPeriod::Today: return 0;
    // Today counts too, so 6 back makes seven days.
    case StatsPeriod::Week: return 6;
    case StatsPeriod::Month: return 29;
    case StatsPeriod::All: break;
    }
    return std::nullopt;
}

} // namespace qvt
