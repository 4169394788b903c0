#include "web/stats/leaderboard_section.h"

#include "text/cp1251.h"
#include "web/page/html_text.h"
#include "web/pilots/pilot_page.h"
#include "web/stats/stats_charts.h"

#include <QUrl>

namespace qvt {

namespace {

const PageText period_names[] = {PageText::Today, PageText::Week, PageText::Month, PageText::AllTime};
const char *const sort_words[] = {"time", "flights", "last", "name"};

bool default_ascending(PilotSort sort) { return sort == PilotSort::Name; }

// The page's address for a choice; parameters at their defaults are left out. Built by
// concatenation: the encoded search holds "%2" and the like, which arg() would read.
QString address(const PilotListAsk &ask)
{
    QStringList parts;
    if (ask.period != StatsPeriod::All)
        parts << u("period=") + QLatin1String(period_word(ask.period));
    if (ask.sort != PilotSort::Time)
        parts << u("sort=") + QLatin1String(sort_words[int(ask.sort)]);
    if (ask.ascending != default_ascending(ask.sort))
        parts << (ask.ascending ? u("order=asc") : u("order=desc"));
    if (!ask.search.isEmpty())
        parts << u("search=") + QString::fromLatin1(QUrl::toPercentEncoding(ask.search));
    if (ask.offset > 0)
        parts << u("offset=") + QString::number(ask.offset);
    return (parts.isEmpty() ? u("/") : u("/?") + parts.join('&')) + u("#pilots");
}

QString periods(const PilotListAsk &ask, const PageLocale &locale)
{
    QString out = u("<p id=\"periods\">");
    for (int i = 0; i < stats_period_count; ++i) {
        PilotListAsk other = ask;
        other.period = StatsPeriod(i);
        other.offset = 0;
        const QString name = locale.text(period_names[i]);
        out += StatsPeriod(i) == ask.period
                   ? u("<strong aria-current=\"true\">") + name + u("</strong> ")
                   : u("<a href=\"") + html_escape(address(other)) + u("\">") + name + u("</a> ");
    }
    return out + u("</p>");
}

QString search_form(const PilotListAsk &ask, const PageLocale &locale)
{
    QString hidden;
    if (ask.period != StatsPeriod::All)
        hidden +=
            u("<input type=\"hidden\" name=\"period\" value=\"") + QLatin1String(period_word(ask.period)) + u("\">");
    if (ask.sort != PilotSort::Time)
        hidden +=
            u("<input type=\"hidden\" name=\"sort\" value=\"") + QLatin1String(sort_words[int(ask.sort)]) + u("\">");
    if (ask.ascending != default_ascending(ask.sort))
        hidden += ask.ascending ? u("<input type=\"hidden\" name=\"order\" value=\"asc\">")
                                : u("<input type=\"hidden\" name=\"order\" value=\"desc\">");
    return u("<form id=\"search\" method=\"get\" action=\"/#pilots\">") + hidden +
           u("<input type=\"search\" name=\"search\" maxlength=\"32\" aria-label=\"") +
           locale.text(PageText::PilotName) + u("\" placeholder=\"") + locale.text(PageText::PilotName) +
           u("\" value=\"") + html_escape(ask.search) + u("\"> <button type=\"submit\">") +
           locale.text(PageText::Find) + u("</button></form>");
}

// A column's heading: a link that sorts by it, or turns the order round when it already does.
QString heading(const PilotListAsk &ask, PilotSort sort, const QString &title)
{
    PilotListAsk other = ask;
    other.sort = sort;
    other.offset = 0;
    other.ascending = ask.sort == sort ? !ask.ascending : default_ascending(sort);
    const QString mark = ask.sort != sort ? QString() : ask.ascending ? u(" ↑") : u(" ↓");
    return u("<th><a href=\"") + html_escape(address(other)) + u("\">") + title + mark + u("</a></th>");
}

QString pages(const PilotListAsk &ask, const PilotListPage &page, const PageLocale &locale)
{
    QString out;
    if (ask.offset > 0) {
        PilotListAsk other = ask;
        other.offset = std::max(0, ask.offset - ask.limit);
        out += u("<a rel=\"prev\" href=\"") + html_escape(address(other)) + u("\">") + locale.text(PageText::Higher) +
               u("</a> ");
    }
    if (ask.offset + ask.limit < page.matched) {
        PilotListAsk other = ask;
        other.offset = ask.offset + ask.limit;
        out += u("<a rel=\"next\" href=\"") + html_escape(address(other)) + u("\">") + locale.text(PageText::Lower) +
               u("</a>");
    }
    return out.isEmpty() ? out : u("<p id=\"pilot-pages\">") + out + u("</p>");
}

} // namespace

QString leaderboard_section(const PilotListAsk &ask, const PilotListPage &page, const PageLocale &locale)
{
    const QString flights = locale.text(PageText::FlightsCount), time = locale.text(PageText::FlightTime),
                  last = locale.text(PageText::LastSeen);
    QString rows;
    for (const PilotRow &row : page.rows)
        // The labels are shown on a phone, where each row is a card without the headings.
        rows += u("<tr><td>") + pilot_link(row.name) + u("</td><td data-label=\"") + flights + u("\">") +
                locale.number(row.flights) + u("</td><td data-label=\"") + time + u("\">") + locale.hours(row.seconds) +
                u("</td><td data-label=\"") + last + u("\">") + locale.date_time(row.last_seen) + u("</td></tr>");
    if (page.rows.isEmpty())
        rows = u("<tr><td colspan=\"4\" class=\"note\">") + locale.text(PageText::NobodyFound) + u("</td></tr>");
    return u("<section id=\"pilots\"><h2>") + locale.text(PageText::PilotsHeading) + u("</h2>") + periods(ask, locale) +
           search_form(ask, locale) + u("<div class=\"scroll\"><table class=\"sortable\"><thead><tr>") +
           heading(ask, PilotSort::Name, locale.text(PageText::Pilot)) + heading(ask, PilotSort::Flights, flights) +
           heading(ask, PilotSort::Time, time) + heading(ask, PilotSort::Last, last) + u("</tr></thead><tbody>") +
           rows + u("</tbody></table></div>") + pages(ask, page, locale) + u("</section>");
}

} // namespace qvt
