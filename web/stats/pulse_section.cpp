/*
 * Builds the pilots-over-time section as one string of HTML with inline SVG. pulse_section() first
 * answers the two cases that have nothing to draw, then appends three span charts, the daily peaks
 * and the weekday grid in that order. Positions across are percentages of the page's width while
 * heights are pixels, so a chart stretches sideways only. An empty optional means not counted and
 * is kept apart from a counted zero, except that the span charts draw no bar for either.
 */
#include "web/stats/pulse_section.h"

#include "text/cp1251.h"

#include <algorithm>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

// Gives an SVG length from a fraction, 0.125 becoming "12.50%"; QString::number() writes a decimal
// point whatever the page's language, as SVG needs.
QString percent(double share) { return QString::number(100 * share, 'f', 2) + '%'; }

// Opens the element only: the caller adds the closing tag after its shapes.
QString svg_open(const char *id, int height, const QString &label)
{
    return QStringLiteral("<svg id=\"%1\" class=\"chart\" width=\"100%\" height=\"%2\" role=\"img\" aria-label=\"%3\" "
                          "xmlns=\"http://www.w3.org/2000/svg\">")
        .arg(QLatin1String(id))
        .arg(height)
        .arg(label);
}

// One span's peaks as bars, its first and last moments under it and its highest peak above.
QString span_chart(const char *id, const QString &title, const QList<PulsePoint> &points, const PageLocale &locale)
{
    // Bars get 80 pixels, the peak's text 16 above them and the two moments 18 below, 114 in all.
    constexpr int height = 80, top = 16;
    std::int32_t most = 0;
    // Tells a span counted at zero, whose peak of 0 is written, from one with no count, which gets
    // no peak text.
    bool known = false;
    for (const PulsePoint &p : points)
        if (p.peak) {
            most = std::max(most, *p.peak);
            known = true;
        }
    const double slot = points.isEmpty() ? 1 : 1.0 / double(points.size());
    QString out = u"<h3>"_s + title + u"</h3>"_s + svg_open(id, height + top + 18, title);
    out += QStringLiteral("<line x1=\"0\" y1=\"%1\" x2=\"100%\" y2=\"%1\" stroke=\"#999\"/>").arg(top + height);
    for (qsizetype i = 0; i < points.size(); ++i) {
        // The slot is left empty yet still takes its width, so later bars keep their place in
        // time.
        if (!points[i].peak || *points[i].peak == 0)
            continue;
        // Rounded to pixels: 10 against a highest 40 gives 20. One against 400 gives 0.2, which
        // rounds to 0 and is raised to 1 so that a lone pilot still shows.
        const int bar = std::max(1, int(double(height) * double(*points[i].peak) / double(std::max(most, 1)) + 0.5));
        out += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#3b7dd8\"/>")
                   .arg(percent(double(i) * slot))
                   .arg(top + height - bar)
                   .arg(percent(slot * 0.8))
                   .arg(bar);
    }
    if (known)
        out += QStringLiteral("<text x=\"0\" y=\"11\" font-size=\"11\">%1 %2</text>")
                   .arg(locale.text(PageText::Peak), locale.number(most));
    if (!points.isEmpty())
        out += QStringLiteral("<text x=\"0\" y=\"%1\" font-size=\"11\">%2</text>"
                              "<text x=\"100%\" y=\"%1\" font-size=\"11\" text-anchor=\"end\">%3</text>")
                   .arg(top + height + 14)
                   .arg(locale.day_time(points.first().at), locale.day_time(points.last().at));
    return out + "</svg>";
}

QString day_peaks_chart(const QList<DayPeak> &days, const PageLocale &locale)
{
    constexpr int height = 80, top = 16;
    std::int32_t most = 1;
    bool most_known = false;
    for (const DayPeak &d : days) {
        most = std::max(most, d.peak.value_or(0));
        most_known = most_known || d.peak.has_value();
    }
    const double slot = days.isEmpty() ? 1 : 1.0 / double(days.size());
    const QString title = locale.text(PageText::DayPeaks);
    QString out = u"<h3>"_s + title + u"</h3>"_s + svg_open("day-peaks", height + top + 18, title);
    out += QStringLiteral("<line x1=\"0\" y1=\"%1\" x2=\"100%\" y2=\"%1\" stroke=\"#999\"/>").arg(top + height);
    for (qsizetype i = 0; i < days.size(); ++i) {
        const DayPeak &d = days[i];
        const bool last = i == days.size() - 1;
        // Counting back from the last day gives that day a date whatever the length: 30 days label
        // indexes 29, 24, 19, 14, 9 and 4.
        if ((days.size() - 1 - i) % 5 == 0)
            out += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" text-anchor=\"%3\">%4</text>")
                       .arg(last ? u"100%"_s : percent((double(i) + 0.5) * slot))
                       .arg(top + height + 14)
                       .arg(last ? u"end"_s : u"middle"_s, locale.day_month(d.date));
        // Comes after the date, so a day not counted still has its label under the gap.
        if (!d.peak)
            continue;
        const int bar = int(double(height) * double(*d.peak) / double(most) + 0.5);
        out += QStringLiteral("<g><title>%1: %2</title><rect x=\"%3\" y=\"%4\" width=\"%5\" height=\"%6\" "
                              "fill=\"#3b7dd8\"/></g>")
                   .arg(locale.date(d.date), locale.number(*d.peak), percent(double(i) * slot + slot * 0.15))
                   .arg(top + height - bar)
                   .arg(percent(slot * 0.7))
                   .arg(bar);
    }
    // Thirty numbers would not fit over a phone's bars: the highest is said once, each day's in
    // its tooltip.
    if (most_known)
        out += QStringLiteral("<text x=\"0\" y=\"11\" font-size=\"11\">%1 %2</text>")
                   .arg(locale.text(PageText::Peak), locale.number(most));
    return out + "</svg>";
}

// Seven rows of 24 cells, darker the busier; a cell never counted is grey.
QString hours_chart(const PulseFigures &pulse, const PageLocale &locale)
{
    constexpr int row = 18, top = 14;
    constexpr double labels = 0.1; // of the width, for the weekdays' names
    // One comma-separated text, in the same weekday order as the rows of pulse.hours; value(d)
    // gives an empty name if the text is short.
    const QStringList weekdays = locale.text(PageText::Weekdays).split(',');
    double most = 0;
    for (const auto &day : pulse.hours)
        for (const auto &hour : day)
            most = std::max(most, hour.value_or(0));
    // Each hour gets 0.9 / 24 = 3.75% of the width, so the 6:00 column starts at 10% + 22.5% =
    // 32.5%.
    const double cell = (1 - labels) / 24;
    const QString title = locale.text(PageText::BusyHours);
    QString out = u"<h3>"_s + title + u"</h3>"_s + svg_open("busy-hours", top + 7 * row, title);
    for (int h = 0; h < 24; h += 6)
        out += QStringLiteral("<text x=\"%1\" y=\"10\" font-size=\"10\">%2</text>")
                   .arg(percent(labels + cell * h))
                   .arg(QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0')));
    for (int d = 0; d < 7; ++d) {
        out += QStringLiteral("<text x=\"0\" y=\"%1\" font-size=\"11\">%2</text>")
                   .arg(top + d * row + 13)
                   .arg(weekdays.value(d));
        for (int h = 0; h < 24; ++h) {
            const std::optional<double> &value = pulse.hours[size_t(d)][size_t(h)];
            const QString tip = QStringLiteral("%1 %2:00: %3")
                                    .arg(weekdays.value(d))
                                    .arg(h, 2, 10, QLatin1Char('0'))
                                    .arg(value ? locale.tenths(*value) : u"—"_s);
            // Opacity runs from 0.08 to 1: half the busiest hour gets 0.54, and a counted zero
            // stays faintly blue rather than grey. With no hour above zero the division is
            // skipped.
            const QString fill = !value
                                     ? u"fill=\"#e3e5e8\""_s
                                     : QStringLiteral("fill=\"#3b7dd8\" fill-opacity=\"%1\"")
                                           .arg(QString::number(most > 0 ? 0.08 + 0.92 * *value / most : 0.08, 'f', 2));
            out += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" %5><title>%6</title></rect>")
                       .arg(percent(labels + cell * h))
                       .arg(top + d * row)
                       .arg(percent(cell * 0.92))
                       .arg(row - 2)
                       .arg(fill, tip);
        }
    }
    return out + "</svg>";
}

} // namespace

QString pulse_section(const PulseFigures *pulse, const PageLocale &locale)
{
    // The page's script swaps the element with this id whole, so each return closes the section.
    QString out = u"<section id=\"pulse\"><h2>"_s + locale.text(PageText::PulseHeading) + u"</h2>"_s;
    if (!pulse)
        return out + u"<p class=\"note\">"_s + locale.text(PageText::NeverRead) + u"</p></section>"_s;
    // One counted day is enough to draw all the charts; the spans and hours are not asked.
    const bool counted = std::any_of(pulse->days.begin(), pulse->days.end(), [](const DayPeak &d) { return d.peak; });
    if (!counted)
        return out + u"<p class=\"note\">"_s + locale.text(PageText::NoPulse) + u"</p></section>"_s;
    out += span_chart("pulse-24h", locale.text(PageText::Last24Hours), pulse->spans[0], locale);
    out += span_chart("pulse-7d", locale.text(PageText::Last7Days), pulse->spans[1], locale);
    out += span_chart("pulse-30d", locale.text(PageText::Last30Days), pulse->spans[2], locale);
    out += day_peaks_chart(pulse->days, locale);
    out += hours_chart(*pulse, locale);
    return out + u"<p class=\"note\"><a href=\"/missions\">"_s + locale.text(PageText::AllMissions) +
           u"</a></p></section>"_s;
}

} // namespace qvt
