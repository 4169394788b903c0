#pragma once
// The page's figures of pilots online, made from the pulse's rows. A row is a minute in which
// the count changed: its highest count, and the count at its last change, which holds until the
// next row. A row of pulse_hours (an hour summed once it is old) gives its peak to its first
// minute and its closing count to the rest of it. Minutes before the first row ever kept are
// not known, and count for nothing rather than for zero.
#include "web/page/mission_data.h"
#include "web/page/page_clock.h"

#include <QList>

namespace qvt {

struct PulseSample {
    qint64 utc_s = 0; // the minute's (or the hour's) start
    std::int32_t peak = 0;
    std::int32_t closing = 0;
};

// The stretches each span is cut into, and its length.
struct PulseSpanShape {
    qint64 span_s;
    qint64 step_s;
};
inline constexpr PulseSpanShape pulse_span_shapes[pulse_span_count] = {
    {24 * 3600, 600}, {7 * 86400, 3600}, {30 * 86400, 3 * 3600}};
inline constexpr int pulse_days = 30;

// `samples` oldest first: the last one before the 30 days, if any, then theirs. `now_s` in UTC.
PulseFigures pulse_figures(const QList<PulseSample> &samples, qint64 now_s, const PageClock &clock);

} // namespace qvt
