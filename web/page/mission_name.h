#pragma once
// A mission's name as the page shows it: a feed line may carry a long one, the page has no room
// for it, and a list has less room than the run's own page.
#include <QByteArray>
#include <QString>

namespace qvt {

// Longest mission name shown anywhere on the page.
inline constexpr qsizetype max_mission_length = 200;
// How much of it a list's row shows before it is cut with an ellipsis.
inline constexpr qsizetype listed_mission_length = 60;

// The name's text cut to max_mission_length and trimmed; empty when none.
QString mission_text(const QByteArray &cp1251);
// The same cut further to listed_mission_length for a list, escaped for HTML; "—" when none.
QString listed_mission_html(const QByteArray &cp1251);

} // namespace qvt
