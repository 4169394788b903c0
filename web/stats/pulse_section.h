#pragma once
// The part of the page that shows pilots online over time: a chart of each span's peaks, the
// peak per day and the busy hours (weekday × hour), as inline SVG like the page's other charts.
// Stretches never counted are left blank, never drawn as zero.
#include "web/page/mission_data.h"
#include "web/page/page_locale.h"

#include <QString>

namespace qvt {

// The section, HTML; `pulse` nothing when it was never read.
QString pulse_section(const PulseFigures *pulse, const PageLocale &locale);

} // namespace qvt
