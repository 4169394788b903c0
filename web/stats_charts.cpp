/*
 * Builds the charts as SVG text, piece by piece. Each chart scales its bars to one largest value;
 * places across are shares of the width written as percentages, places down are fixed pixels
 * counted from the top. Names come as stored bytes and are escaped on their way into the markup.
 * An empty list still gives a complete drawing.
 */
#include "web/stats_charts.h"

#include "text/cp1251.h"
#include "web/html_text.h"
#include "web/pilot_page.h"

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
    // A name of 19 characters keeps 17 and gains the ellipsis, 18 in all. It is cut before it is
    // escaped, so that no escape sequence is split.
    return html_escape(name.size() > most ? name.left(most - 1) + QChar(0x2026) : name);
}

// A share of the chart's width: positions and bar lengths follow the width of the page (a
// phone or a desktop) while the text keeps its size.
QString percent(double share) { return QString::number(100 * share, 'f', 2) + '%'; }

// "05.03" from "2024-03-05"
QString day_month(const QByteArray &date) { return QString::fromLatin1(date.mid(8, 2) + '.' + date.mid(5, 2)); }

QString days_bar(const DayTotal &day, double left, double slot, int height, std::int64_t most)
{
    // Rounded to the nearest pixel: 3 flights of 7 at height 150 give 64.3, so 64. The test avoids
    // a division by zero when no day has a flight.
    const int bar = most > 0 ? int(double(height) * double(day.flights) / double(most) + 0.5) : 0;
    QString out = QStringLiteral("<g><title>%1.%2: %3, %4</title>")
                      .arg(day_month(day.date), QString::fromLatin1(day.date.left(4)), flights_text(day.flights),
                           hours_text(day.seconds));
    // The bar fills the middle 70% of its slot. y runs downwards, so at height 150 a bar of 64
    // starts at 102 and ends on the base line at 166; the 16 on top leave room for the count over
    // a full bar.
    out += QStringLiteral("<rect class=\"bar\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#3b7dd8\"/>")
               .arg(percent(left + slot * 0.15))
               .arg(16 + height - bar)
               .arg(percent(slot * 0.7))
               .arg(bar);
    if (day.flights > 0)
        out += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"10\" text-anchor=\"middle\">%3</text>")
                   .arg(percent(left + slot / 2))
                   .arg(12 + height - bar)
                   .arg(day.flights);
    return out + "</g>";
}

} // namespace

QString hours_text(std::int64_t seconds)
{
    // Seconds short of a minute are dropped: 3725 gives 62 minutes, shown as 1 and 02.
    const std::int64_t minutes = std::max<std::int64_t>(seconds, 0) / 60;
    return QStringLiteral("%1 ч %2 мин").arg(minutes / 60).arg(minutes % 60, 2, 10, QChar('0'));
}

QString flights_text(std::int64_t flights)
{
    // Russian picks the noun by the last digit, except that 11 to 14 take the form of 5. Hence the
    // last two digits are tested first: 21 is worded like 1, but 111 like 5.
    const std::int64_t tens = flights % 100, ones = flights % 10;
    const char *word = (tens >= 11 && tens <= 14) ? "вылетов"
                       : ones == 1                ? "вылет"
                       : (ones >= 2 && ones <= 4) ? "вылета"
                                                  : "вылетов";
    return QString::number(flights) + ' ' + QString::fromUtf8(word);
}

QString top_pilots_chart(const QList<PilotTotal> &pilots)
{
    constexpr int row = 38;
    // The first pilot is taken as the longest, so the list must come sorted by seconds, largest
    // first. At least 1, as it divides below.
    const std::int64_t most = pilots.isEmpty() ? 0 : std::max<std::int64_t>(pilots.front().seconds, 1);
    QString out = QStringLiteral("<svg id=\"top-chart\" class=\"chart\" width=\"100%\" height=\"%1\" role=\"img\" "
                                 "aria-label=\"Налёт лучших пилотов\" xmlns=\"http://www.w3.org/2000/svg\">")
                      .arg(std::max<qsizetype>(pilots.size(), 1) * row);
    for (qsizetype i = 0; i < pilots.size(); ++i) {
        const PilotTotal &pilot = pilots[i];
        const int y = int(i) * row;
        out += "<a href=\"" + pilot_href(pilot.name) + "\">"; // the pilot's page
        // The three texts go in with one arg call, so a name holding "%2" is not taken for a place
        // to fill.
        out += QStringLiteral("<g><title>%1: %2, %3</title>")
                   .arg(name_of(pilot.name), hours_text(pilot.seconds), flights_text(pilot.flights));
        out +=
            QStringLiteral("<text x=\"0\" y=\"%1\" font-size=\"14\">%2</text>").arg(y + 15).arg(label_of(pilot.name));
        out += QStringLiteral("<text x=\"100%\" y=\"%1\" font-size=\"13\" text-anchor=\"end\">%2</text>")
                   .arg(y + 15)
                   .arg(hours_text(pilot.seconds));
        // The floor of half a percent keeps a bar in sight for a pilot with next to no time.
        out += QStringLiteral("<rect class=\"bar\" x=\"0\" y=\"%1\" width=\"%2\" height=\"12\" rx=\"2\" "
                              "fill=\"#3b7dd8\"/></g></a>")
                   .arg(y + 21)
                   .arg(percent(std::max(0.005, double(pilot.seconds) / double(most))));
    }
    if (pilots.isEmpty())
        out += QString::fromUtf8("<text x=\"0\" y=\"20\" font-size=\"14\">Нет завершённых вылетов</text>");
    return out + "</svg>";
}

QString days_chart(const QList<DayTotal> &days)
{
    constexpr int height = 150;
    const double slot = days.isEmpty() ? 1 : 1.0 / double(days.size());
    std::int64_t most = 0;
    for (const DayTotal &day : days)
        most = std::max(most, day.flights);
    QString out = QStringLiteral("<svg id=\"days-chart\" class=\"chart\" width=\"100%\" height=\"%1\" role=\"img\" "
                                 "aria-label=\"Вылеты по дням\" xmlns=\"http://www.w3.org/2000/svg\">")
                      .arg(height + 40);
    out += QStringLiteral("<line x1=\"0\" y1=\"%1\" x2=\"100%\" y2=\"%1\" stroke=\"#999\"/>").arg(16 + height);
    for (qsizetype i = 0; i < days.size(); ++i) {
        out += days_bar(days[i], double(i) * slot, slot, height, most);
        // A date under every fifth bar and the last: thirty would not fit on a phone. The last
        // one ends at the edge instead of running past it.
        const bool last = i == days.size() - 1;
        // Counted from the end, so the last day has its date whatever the length: of 30 days,
        // indexes 29, 24 and so on down to 4.
        if ((days.size() - 1 - i) % 5 == 0)
            out += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" text-anchor=\"%3\">%4</text>")
                       .arg(last ? QStringLiteral("100%") : percent((double(i) + 0.5) * slot))
                       .arg(height + 34)
                       .arg(last ? QStringLiteral("end") : QStringLiteral("middle"), day_month(days[i].date));
    }
    return out + "</svg>";
}

} // namespace qvt
