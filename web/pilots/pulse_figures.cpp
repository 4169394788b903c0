/*
 * Walks once through the minutes from the earliest stretch up to now, carrying the last closing
 * count over minutes that have no row. Each known minute is added to the sums of the spans, the
 * local days and the weekday hours, and a second pass turns those sums into figures. The walk runs
 * in UTC while the stretches follow the page's clock, with ZoneOffsets joining the two. The
 * samples must be oldest first, because one index moves through them and never goes back.
 */
#include "web/pilots/pulse_figures.h"

#include <QDate>
#include <QHash>
#include <algorithm>

namespace qvt {

namespace {

// Floors towards minus infinity, for moments before 1970 as well.
qint64 floor_to(qint64 value, qint64 step) { return (value >= 0 ? value : value - step + 1) / step * step; }

// The page's zone's offset at a moment, in seconds; learnt once an hour of the walk.
class ZoneOffsets {
public:
    explicit ZoneOffsets(const PageClock &clock) : clock_(clock) {}
    qint64 at(qint64 utc_s)
    {
        // One offset serves the whole hour, so a walk of 30 days asks the clock about 720 times,
        // not 43,200.
        const qint64 hour = floor_to(utc_s, 3600);
        const auto found = by_hour_.constFind(hour);
        if (found != by_hour_.constEnd())
            return *found;
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(hour, Qt::UTC);
        // The offset is read back from the clock's own ISO text: an ending of +03:00 gives 10800.
        const qint64 offset =
            QDateTime::fromString(QString::fromLatin1(clock_.iso(moment)), Qt::ISODate).offsetFromUtc();
        by_hour_.insert(hour, offset);
        return offset;
    }

private:
    const PageClock &clock_;
    QHash<qint64, qint64> by_hour_;
};

struct Sum {
    // Below a real count of 0, so a minute known to be empty still registers through max().
    std::int32_t peak = -1; // none known
    double total = 0;
    qint64 minutes = 0;
};

QByteArray iso_at(const PageClock &clock, qint64 utc_s)
{
    return clock.iso(QDateTime::fromSecsSinceEpoch(utc_s, Qt::UTC));
}

} // namespace

PulseFigures pulse_figures(const QList<PulseSample> &samples, qint64 now_s, const PageClock &clock)
{
    ZoneOffsets offsets(clock);
    const qint64 now = floor_to(now_s, 60);
    const qint64 offset_now = offsets.at(now);
    // Each span's stretches start at whole steps of the page's clock, the last one holding now.
    qint64 first[pulse_span_count];
    std::array<std::vector<Sum>, pulse_span_count> sums;
    qint64 walk_from = now;
    for (int s = 0; s < pulse_span_count; ++s) {
        const PulseSpanShape shape = pulse_span_shapes[s];
        const qint64 count = shape.span_s / shape.step_s;
        // With 600 s steps and a local time of 12:34, the last stretch starts at 12:30 and the
        // first of the 144 starts 143 steps earlier.
        first[s] = floor_to(now + offset_now, shape.step_s) - offset_now - (count - 1) * shape.step_s;
        sums[s].resize(size_t(count));
        walk_from = std::min(walk_from, first[s]);
    }
    const qint64 today = floor_to(now + offset_now, 86400) / 86400;
    const qint64 hours_from = now - qint64(pulse_days) * 86400;
    std::vector<Sum> days(pulse_days);
    std::array<std::array<Sum, 24>, 7> hours{};

    std::optional<std::int32_t> carry;
    qsizetype next = 0;
    for (qint64 minute = walk_from; minute <= now; minute += 60) {
        // A minute opens with the count carried into it, so its peak is at least that count.
        std::optional<std::int32_t> peak = carry;
        for (; next < samples.size() && samples[next].utc_s < minute + 60; ++next) {
            const PulseSample &row = samples[next];
            // Rows from before this minute set only the carry: their peaks belong to time already
            // past.
            if (row.utc_s >= minute)
                peak = std::max(peak.value_or(0), row.peak);
            carry = row.closing;
        }
        if (!peak)
            continue;
        // What the minute holds for averages: the count it ends with.
        const double holding = *carry;
        for (int s = 0; s < pulse_span_count; ++s) {
            if (minute < first[s])
                continue;
            Sum &sum = sums[s][size_t((minute - first[s]) / pulse_span_shapes[s].step_s)];
            sum.peak = std::max(sum.peak, *peak);
            sum.total += holding;
            ++sum.minutes;
        }
        const qint64 local = minute + offsets.at(minute);
        // Days back from today: 0 goes to the last place in the list, 29 to the first.
        const qint64 day = today - floor_to(local, 86400) / 86400;
        if (day >= 0 && day < pulse_days)
            days[size_t(pulse_days - 1 - day)].peak = std::max(days[size_t(pulse_days - 1 - day)].peak, *peak);
        if (minute > hours_from) {
            // 1970-01-01 was a Thursday: Monday is 0.
            const qint64 weekday = (floor_to(local, 86400) / 86400 % 7 + 7 + 3) % 7;
            Sum &cell = hours[size_t(weekday)][size_t((local - floor_to(local, 86400)) / 3600)];
            cell.total += holding;
            ++cell.minutes;
        }
    }

    PulseFigures out;
    for (int s = 0; s < pulse_span_count; ++s)
        for (size_t i = 0; i < sums[s].size(); ++i) {
            const Sum &sum = sums[s][i];
            PulsePoint point{iso_at(clock, first[s] + qint64(i) * pulse_span_shapes[s].step_s), {}, {}};
            // Without a known minute the point keeps its time but no figures, which differs from a
            // zero.
            if (sum.minutes > 0) {
                point.peak = sum.peak;
                point.average = sum.total / double(sum.minutes);
            }
            out.spans[size_t(s)].append(point);
        }
    const QDate epoch(1970, 1, 1);
    for (int i = 0; i < pulse_days; ++i) {
        DayPeak day{epoch.addDays(today - (pulse_days - 1 - i)).toString(Qt::ISODate).toLatin1(), {}};
        if (days[size_t(i)].peak >= 0)
            day.peak = days[size_t(i)].peak;
        out.days.append(day);
    }
    for (size_t d = 0; d < 7; ++d)
        for (size_t h = 0; h < 24; ++h)
            if (hours[d][h].minutes > 0)
                out.hours[d][h] = hours[d][h].total / double(hours[d][h].minutes);
    return out;
}

} // namespace qvt
