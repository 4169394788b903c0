#pragma once
// The leaderboard of the main page: a choice of period, columns sorted by a link each, a
// name search as a plain GET form and pages, all working without the script. Every choice is
// a link or form field this program writes from its own words; the search is shown escaped.
#include "web/page/page_locale.h"
#include "web/page/pilot_data.h"

#include <QString>

namespace qvt {

QString leaderboard_section(const PilotListAsk &ask, const PilotListPage &page, const PageLocale &locale);

} // namespace qvt
