#pragma once
// The spans of time a visitor may ask figures for. Each is a fixed number of the page's
// calendar days (PageClock) back from its today, so that a request chooses among fixed statements and
// never puts its own text into one.
#include <QString>
#include <optional>

namespace qvt {

enum class StatsPeriod { Today, Week, Month, All };

inline constexpr int stats_period_count = 4;

// "today", "7d", "30d", "all"; nothing for any other text.
std::optional<StatsPeriod> parse_period(const QString &text);
// The period's word in an address: what parse_period reads.
const char *period_word(StatsPeriod period);
// Days back from the page's today that the period starts at; nothing for all time.
std::optional<int> period_days_back(StatsPeriod period);

} // namespace qvt
