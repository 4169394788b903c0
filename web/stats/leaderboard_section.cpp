/*
 * Builds the HTML of the pilots' list: period links, search form, sortable table and page links.
 * The whole state of the list lives in the address, so each link is made by copying the current
 * PilotListAsk, changing one choice and passing the copy to address(). The search form carries the
 * same choices as hidden fields. Text from the visitor is escaped before it enters the markup.
 */
#include "web/stats/leaderboard_section.h"

#include "text/cp1251.h"
#include "web/page/html_text.h"
#include "web/page/page_table.h"
#include "web/pilots/pilot_page.h"
#include "web/stats/stats_charts.h"

#include <QUrl>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

// Indexed by StatsPeriod's number, so the order here must follow that enum's.
const PageText period_names[] = {PageText::Today, PageText::Week, PageText::Month, PageText::AllTime};
// Indexed by PilotSort's number. These words also go into the addresses, so changing one changes
// what the links ask for.
const char *const sort_words[] = {"time", "flights", "last", "name"};

// Names start from A, the other columns from the largest or latest value. An address names the
// order only where it differs from this.
bool default_ascending(PilotSort sort) { return sort == PilotSort::Name; }

// The page's address for a choice; parameters at their defaults are left out. Built by
// concatenation: the encoded search holds "%2" and the like, which arg() would read.
QString address(const PilotListAsk &ask)
{
    // Sorting by flights in descending order from offset 50 gives /?sort=flights&offset=50#pilots:
    // the order is left out as that column's default.
    QStringList parts;
    if (ask.period != StatsPeriod::All)
        parts << u"period="_s + QLatin1String(period_word(ask.period));
    if (ask.sort != PilotSort::Time)
        parts << u"sort="_s + QLatin1String(sort_words[int(ask.sort)]);
    if (ask.ascending != default_ascending(ask.sort))
        parts << (ask.ascending ? u"order=asc"_s : u"order=desc"_s);
    // Percent-encoding leaves only ASCII, so fromLatin1 loses nothing, and an & in the search
    // cannot split the parameters.
    if (!ask.search.isEmpty())
        parts << u"search="_s + QString::fromLatin1(QUrl::toPercentEncoding(ask.search));
    if (ask.offset > 0)
        parts << u"offset="_s + QString::number(ask.offset);
    return (parts.isEmpty() ? u"/"_s : u"/?"_s + parts.join('&')) + u"#pilots"_s;
}

QString periods(const PilotListAsk &ask, const PageLocale &locale)
{
    QString out = u"<p id=\"periods\">"_s;
    for (int i = 0; i < stats_period_count; ++i) {
        PilotListAsk other = ask;
        other.period = StatsPeriod(i);
        // Another period has another list, so an old offset could point past its end.
        other.offset = 0;
        const QString name = locale.text(period_names[i]);
        out += StatsPeriod(i) == ask.period
                   ? u"<strong aria-current=\"true\">"_s + name + u"</strong> "_s
                   : u"<a href=\""_s + html_escape(address(other)) + u"\">"_s + name + u"</a> "_s;
    }
    return out + u"</p>"_s;
}

QString search_form(const PilotListAsk &ask, const PageLocale &locale)
{
    // Submitting a GET form replaces the query of its action, so the period, sort and order would
    // be lost without these fields. The offset is not carried, so a new search starts at the first
    // page.
    QString hidden;
    if (ask.period != StatsPeriod::All)
        hidden +=
            u"<input type=\"hidden\" name=\"period\" value=\""_s + QLatin1String(period_word(ask.period)) + u"\">"_s;
    if (ask.sort != PilotSort::Time)
        hidden +=
            u"<input type=\"hidden\" name=\"sort\" value=\""_s + QLatin1String(sort_words[int(ask.sort)]) + u"\">"_s;
    if (ask.ascending != default_ascending(ask.sort))
        hidden += ask.ascending ? u"<input type=\"hidden\" name=\"order\" value=\"asc\">"_s
                                : u"<input type=\"hidden\" name=\"order\" value=\"desc\">"_s;
    return u"<form id=\"search\" method=\"get\" action=\"/#pilots\">"_s + hidden +
           u"<input type=\"search\" name=\"search\" maxlength=\"32\" aria-label=\""_s +
           locale.text(PageText::PilotName) + u"\" placeholder=\""_s + locale.text(PageText::PilotName) +
           u"\" value=\""_s + html_escape(ask.search) + u"\"> <button type=\"submit\">"_s +
           locale.text(PageText::Find) + u"</button></form>"_s;
}

// A column's heading: a link that sorts by it, or turns the order round when it already does.
QString heading(const PilotListAsk &ask, PilotSort sort, const QString &title)
{
    PilotListAsk other = ask;
    other.sort = sort;
    other.offset = 0;
    // A click on the column in use flips its order; another column starts in its own default. From
    // time descending, Time leads to ascending and Pilot to names ascending.
    other.ascending = ask.sort == sort ? !ask.ascending : default_ascending(sort);
    const QString mark = ask.sort != sort ? QString() : ask.ascending ? u" ↑"_s : u" ↓"_s;
    return u"<th><a href=\""_s + html_escape(address(other)) + u"\">"_s + title + mark + u"</a></th>"_s;
}

QString pages(const PilotListAsk &ask, const PilotListPage &page, const PageLocale &locale)
{
    QString out;
    if (ask.offset > 0) {
        PilotListAsk other = ask;
        // Clamped at the start: offset 20 with a limit of 50 leads back to 0, not to -30.
        other.offset = std::max(0, ask.offset - ask.limit);
        out += u"<a rel=\"prev\" href=\""_s + html_escape(address(other)) + u"\">"_s + locale.text(PageText::Higher) +
               u"</a> "_s;
    }
    // With 120 matches and a limit of 50, offset 50 links on to 100, while at 100 the sum of 150
    // is past the end and no link is made.
    if (ask.offset + ask.limit < page.matched) {
        PilotListAsk other = ask;
        other.offset = ask.offset + ask.limit;
        out += u"<a rel=\"next\" href=\""_s + html_escape(address(other)) + u"\">"_s + locale.text(PageText::Lower) +
               u"</a>"_s;
    }
    // A list that fits on one page gets no empty paragraph.
    return out.isEmpty() ? out : u"<p id=\"pilot-pages\">"_s + out + u"</p>"_s;
}

} // namespace

QString leaderboard_section(const PilotListAsk &ask, const PilotListPage &page, const PageLocale &locale)
{
    // Each text is used twice, as the column's heading and as the label in its cells, so the two
    // always agree.
    const QString flights = locale.text(PageText::FlightsCount), time = locale.text(PageText::FlightTime),
                  last = locale.text(PageText::LastSeen);
    QString rows;
    for (const PilotRow &row : page.rows)
        // The labels are shown on a phone, where each row is a card without the headings.
        rows += u"<tr><td>"_s + pilot_link(row.name) + u"</td><td data-label=\""_s + flights + u"\">"_s +
                locale.number(row.flights) + u"</td><td data-label=\""_s + time + u"\">"_s + locale.hours(row.seconds) +
                u"</td><td data-label=\""_s + last + u"\">"_s + locale.date_time(row.last_seen) + u"</td></tr>"_s;
    // An empty result still gives a table body with one note, and 4 matches the number of columns
    // below. The headings and the form stay, so the visitor can change the search.
    if (page.rows.isEmpty())
        rows = note_row(4, locale.text(PageText::NobodyFound));
    return u"<section id=\"pilots\"><h2>"_s + locale.text(PageText::PilotsHeading) + u"</h2>"_s + periods(ask, locale) +
           search_form(ask, locale) + u"<div class=\"scroll\"><table class=\"sortable\"><thead><tr>"_s +
           heading(ask, PilotSort::Name, locale.text(PageText::Pilot)) + heading(ask, PilotSort::Flights, flights) +
           heading(ask, PilotSort::Time, time) + heading(ask, PilotSort::Last, last) + u"</tr></thead><tbody>"_s +
           rows + u"</tbody></table></div>"_s + pages(ask, page, locale) + u"</section>"_s;
}

} // namespace qvt
