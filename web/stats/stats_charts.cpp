/*
 * Draws two bar charts as SVG strings, each scaled to its largest value. top_pilots_chart() takes
 * that value from the first entry, so its list must come longest time first, while days_chart()
 * searches its list and hands each day to days_bar(). Game names pass through name_of() or
 * label_of(), which convert and escape them before they enter the markup.
 */
#include "web/stats/stats_charts.h"

#include "text/cp1251.h"
#include "web/page/html_text.h"
#include "web/pilots/pilot_page.h"

#include <algorithm>

namespace qvt {

namespace {

QString name_of(const QByteArray &cp1251) { return html_escape(from_cp1251(cp1251)); }

// A label cannot wrap: a long name is cut to what a phone's width holds beside the time (the
// whole name stays in the bar's tooltip).
QString label_of(const QByteArray &cp1251)
{
    constexpr qsizetype most = 18;
    const QString name = from_cp1251(cp1251);
    // The cut comes before the escaping, so it cannot split an escaped character. A name of 19
    // characters keeps 17 and an ellipsis, 18 in all.
    return html_escape(name.size() > most ? name.left(most - 1) + QChar(0x2026) : name);
}

// A share of the chart's width: positions and bar lengths follow the width of the page (a
// phone or a desktop) while the text keeps its size.
QString percent(double share) { return QString::number(100 * share, 'f', 2) + '%'; }

// `left` and `slot` are fractions of the chart's width, `height` is the pixels a full bar takes;
// the bar fills the middle 70% of its slot.
QString days_bar(const DayTotal &day, double left, double slot, int height, std::int64_t most, const PageLocale &locale)
{
    // Against a busiest day of 60 flights, 20 flights give 150 × 20 / 60 = 50 pixels; when no day
    // has flights, the bar is 0 and nothing is divided.
    const int bar = most > 0 ? int(double(height) * double(day.flights) / double(most) + 0.5) : 0;
    QString out = QStringLiteral("<g><title>%1: %2, %3</title>")
                      .arg(locale.date(day.date), locale.flights(day.flights), locale.hours(day.seconds));
    out += QStringLiteral("<rect class=\"bar\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#3b7dd8\"/>")
               .arg(percent(left + slot * 0.15))
               .arg(16 + height - bar)
               .arg(percent(slot * 0.7))
               .arg(bar);
    // The number's baseline is 4 pixels above the bar's top; the tallest bar starts at 16, which
    // leaves room for it.
    if (day.flights > 0)
        out += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"10\" text-anchor=\"middle\">%3</text>")
                   .arg(percent(left + slot / 2))
                   .arg(12 + height - bar)
                   .arg(locale.number(day.flights));
    return out + "</g>";
}

} // namespace

QString top_pilots_chart(const QList<PilotTotal> &pilots, const PageLocale &locale)
{
    constexpr int row = 38;
    // At least 1, so that a first pilot with 0 seconds does not lead to a division by zero.
    const std::int64_t most = pilots.isEmpty() ? 0 : std::max<std::int64_t>(pilots.front().seconds, 1);
    QString out = QStringLiteral("<svg id=\"top-chart\" class=\"chart\" width=\"100%\" height=\"%1\" role=\"img\" "
                                 "aria-label=\"%2\" xmlns=\"http://www.w3.org/2000/svg\">")
                      .arg(std::max<qsizetype>(pilots.size(), 1) * row)
                      .arg(locale.text(PageText::TopChart));
    for (qsizetype i = 0; i < pilots.size(); ++i) {
        const PilotTotal &pilot = pilots[i];
        const int y = int(i) * row;
        out += "<a href=\"" + pilot_href(pilot.name) + "\">"; // the pilot's page
        // The three texts go in with one arg() call, which does not search a name for markers: a
        // pilot called "%2" stays so.
        out += QStringLiteral("<g><title>%1: %2, %3</title>")
                   .arg(name_of(pilot.name), locale.hours(pilot.seconds), locale.flights(pilot.flights));
        out +=
            QStringLiteral("<text x=\"0\" y=\"%1\" font-size=\"14\">%2</text>").arg(y + 15).arg(label_of(pilot.name));
        out += QStringLiteral("<text x=\"100%\" y=\"%1\" font-size=\"13\" text-anchor=\"end\">%2</text>")
                   .arg(y + 15)
                   .arg(locale.hours(pilot.seconds));
        // The shortest bar is 0.5% of the width: 1 hour beside 500 would be 0.2% and hardly
        // visible.
        out += QStringLiteral("<rect class=\"bar\" x=\"0\" y=\"%1\" width=\"%2\" height=\"12\" rx=\"2\" "
                              "fill=\"#3b7dd8\"/></g></a>")
                   .arg(y + 21)
                   .arg(percent(std::max(0.005, double(pilot.seconds) / double(most))));
    }
    if (pilots.isEmpty())
        out += QStringLiteral("<text x=\"0\" y=\"20\" font-size=\"14\">%1</text>")
                   .arg(locale.text(PageText::NoFinishedFlights));
    return out + "</svg>";
}

QString days_chart(const QList<DayTotal> &days, const PageLocale &locale)
{
    constexpr int height = 150;
    const double slot = days.isEmpty() ? 1 : 1.0 / double(days.size());
    std::int64_t most = 0;
    for (const DayTotal &day : days)
        most = std::max(most, day.flights);
    // 16 pixels above the bars, 150 for them and 24 below for the dates make 190.
    QString out = QStringLiteral("<svg id=\"days-chart\" class=\"chart\" width=\"100%\" height=\"%1\" role=\"img\" "
                                 "aria-label=\"%2\" xmlns=\"http://www.w3.org/2000/svg\">")
                      .arg(height + 40)
                      .arg(locale.text(PageText::DaysHeading));
    out += QStringLiteral("<line x1=\"0\" y1=\"%1\" x2=\"100%\" y2=\"%1\" stroke=\"#999\"/>").arg(16 + height);
    for (qsizetype i = 0; i < days.size(); ++i) {
        out += days_bar(days[i], double(i) * slot, slot, height, most, locale);
        // A date under every fifth bar and the last: thirty would not fit on a phone. The last
        // one ends at the edge instead of running past it.
        const bool last = i == days.size() - 1;
        if ((days.size() - 1 - i) % 5 == 0)
            out += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" text-anchor=\"%3\">%4</text>")
                       .arg(last ? QStringLiteral("100%") : percent((double(i) + 0.5) * slot))
                       .arg(height + 34)
                       .arg(last ? QStringLiteral("end") : QStringLiteral("middle"), locale.day_month(days[i].date));
    }
    return out + "</svg>";
}

} // namespace qvt
