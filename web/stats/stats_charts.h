#pragma once
// The page's two charts as inline SVG, as wide as the page (a phone or a desktop) with text
// of a fixed size. Colours come from presentation attributes, which the page's style policy
// does not govern, so no inline style is needed.
#include "web/page/page_locale.h"
#include "web/page/stats_data.h"

#include <QList>
#include <QString>

namespace qvt {

QString top_pilots_chart(const QList<PilotTotal> &pilots, const PageLocale &locale);
QString days_chart(const QList<DayTotal> &days, const PageLocale &locale);

} // namespace qvt
