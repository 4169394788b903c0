/*
 * Builds a pilot's whole HTML page as one string: render() joins the head, the heading, the
 * sections made by the helpers and the tail, then turns the result into UTF-8. The helpers work on
 * data already read and on the locale; they ask no database and share no changing state. Names and
 * aircraft arrive as Windows-1251 bytes and pass through shown() for text, or pilot_href() for an
 * address. plain_page_head() and security_policy() read the same page_style, which is what lets a
 * browser accept the style in the page.
 */
#include "web/pilots/pilot_page.h"

#include "web/page/page_style.h"

#include "text/cp1251.h"
#include "web/page/html_text.h"
#include "web/page/mission_name.h"
#include "web/page/page_table.h"
#include "web/page/side_markup.h"

#include <QCryptographicHash>
#include <QUrl>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

// Decodes before escaping, since html_escape works on text. The result is ready HTML: escaping it
// again would show the reader the entities.
QString shown(const QByteArray &cp1251) { return html_escape(from_cp1251(cp1251)); }

// Cuts hours and minutes out by position: "YYYY-MM-DD 18:42:07" gives "18:42" from offset 11.
// Anything under 16 characters, such as an empty time, has no full minutes there and becomes a
// dash.
QString clock(const QByteArray &iso) { return iso.size() < 16 ? u"—"_s : QString::fromLatin1(iso.mid(11, 5)); }

QString rank_row(const PilotExtras &extras, const PageLocale &locale)
{
    // Places count from 1, and PilotQueries::extras works one out only for a pilot with summed
    // flights, so zero or less means there is no place to show.
    if (extras.rank <= 0)
        return {};
    return u"<dt>"_s + locale.text(PageText::RankLabel) + u"</dt><dd id=\"rank\">"_s +
           locale.rank(extras.rank, extras.ranked) + u"</dd>"_s;
}

QString totals_section(const PilotRow &t, const PilotExtras &extras, const PageLocale &locale)
{
    return u"<section id=\"totals\"><dl><dt>"_s + locale.text(PageText::FlightsLabel) + u"</dt><dd id=\"flights\">"_s +
           locale.number(t.flights) + u"</dd><dt>"_s + locale.text(PageText::FlightTimeLabel) +
           u"</dt><dd id=\"time\">"_s + locale.hours(t.seconds) + u"</dd><dt>"_s +
           locale.text(PageText::FirstSeenLabel) + u"</dt><dd>"_s + locale.date_time(t.first) + u"</dd><dt>"_s +
           locale.text(PageText::LastSeenLabel) + u"</dt><dd>"_s + locale.date_time(t.last_seen) + u"</dd>"_s +
           rank_row(extras, locale) + u"</dl></section>"_s;
}

// Said first when he is online: the side, the aircraft and since when, as the roster shows them.
QString online_line(const PilotDetail &detail, const PageLocale &locale)
{
    if (!detail.online)
        return {};
    const PilotOnline &now = *detail.online;
    // The class text goes straight after the tag's name, so it has to bring its own leading space
    // or be empty.
    const QString side = u"<span%1>%2</span>"_s.arg(side_class(now.coalition), html_escape(locale.side(now.coalition)));
    // One arg() call with several strings fills the places in a single pass, so a "%1" inside an
    // aircraft's name stays as it is. Chained calls could take it for a place to fill.
    return u"<p id=\"online-now\" class=\"on\">"_s + locale.text(PageText::OnlineNow) + u" "_s +
           locale.text(PageText::OnlineNowText).arg(side, shown(now.aircraft), locale.day_time(now.since)) + u"</p>"_s;
}

QString sides_section(const PilotExtras &extras, const PageLocale &locale)
{
    if (extras.sides.isEmpty())
        return {};
    QString rows;
    for (const SideTotal &side : extras.sides) {
        const QString css = side_class(side.side);
        // Flights with no side recorded get a label of their own instead of an empty cell.
        const QString name =
            side.side.isEmpty() ? locale.text(PageText::SideUnknown) : html_escape(locale.side(side.side));
        rows += u"<tr><td%1>%2</td><td>%3</td><td>%4</td></tr>"_s.arg(css, name, locale.number(side.flights),
                                                                      locale.hours(side.seconds));
    }
    return table_section(
        QLatin1String("sides"), locale.text(PageText::SidesSection),
        {locale.text(PageText::Coalition), locale.text(PageText::FlightsCount), locale.text(PageText::FlightTime)},
        rows);
}

QString runs_section(const PilotExtras &extras, const PageLocale &locale)
{
    if (extras.run_count == 0)
        return {};
    QString rows;
    for (const PilotRun &run : extras.runs) {
        // The run's own page shows the whole name.
        rows += u"<tr><td><a href=\"/mission/%1\">%2</a></td><td>%3</td><td>%4</td><td>%5</td></tr>"_s.arg(
            QString::number(run.id), listed_mission_html(run.mission), locale.date_time(run.loaded),
            locale.number(run.flights), locale.hours(run.seconds));
    }
    // The heading counts every run while the query lists at most PilotQueries::shown_runs: with 57
    // runs it says 57 above no more than 20 rows. chopped(1) drops the last character of the
    // Mission text, so no language may leave that text empty.
    return table_section(QLatin1String("runs"),
                         locale.text(PageText::PilotMissions).arg(locale.number(extras.run_count)),
                         {locale.text(PageText::Mission).chopped(1), locale.text(PageText::Loaded),
                          locale.text(PageText::FlightsCount), locale.text(PageText::FlightTime)},
                         rows);
}

QString aircraft_section(const QList<AircraftTotal> &aircraft, const PageLocale &locale)
{
    QString rows;
    for (const AircraftTotal &a : aircraft)
        rows += u"<tr><td>%1</td><td>%2</td><td>%3</td></tr>"_s.arg(shown(a.aircraft), locale.number(a.flights),
                                                                    locale.hours(a.seconds));
    // Happens for a pilot whose only flight is still open: he has a page, but nothing closed to
    // sum. The 3 matches the table's columns and has to change with them.
    if (aircraft.isEmpty())
        rows = note_row(3, locale.text(PageText::NoFinishedFlights));
    return table_section(
        QLatin1String("aircraft"), locale.text(PageText::AircraftSection),
        {locale.text(PageText::Aircraft), locale.text(PageText::FlightsCount), locale.text(PageText::FlightTime)},
        rows);
}

QString pages_nav(const PilotDetail &detail, const PageLocale &locale)
{
    if (detail.pages <= 1)
        return {};
    // Put together without arg(): the percent-encoded name holds "%2" and the like.
    const QString base = pilot_href(detail.totals.name) + "?page=";
    QString out = u"<nav id=\"pages\">"_s;
    // Flights run newest first, so the previous page holds the newer ones. On page 2 of 3 both
    // links appear, on page 1 only the older, on page 3 only the newer.
    if (detail.page > 1)
        out += u"<a rel=\"prev\" href=\""_s + base + QString::number(detail.page - 1) + u"\">"_s +
               locale.text(PageText::Newer) + u"</a> "_s;
    out += u"<span>"_s + locale.text(PageText::PageOf).arg(locale.number(detail.page), locale.number(detail.pages)) +
           u"</span>"_s;
    if (detail.page < detail.pages)
        out += u" <a rel=\"next\" href=\""_s + base + QString::number(detail.page + 1) + u"\">"_s +
               locale.text(PageText::Older) + u"</a>"_s;
    return out + "</nav>";
}

QString flights_section(const PilotDetail &detail, const PageLocale &locale)
{
    QString rows;
    // The date is the start's alone: a flight from 23:50 to 00:20 stands under the day it began,
    // though its end belongs to the next.
    for (const PilotFlight &f : detail.flights)
        rows += u"<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>"_s.arg(
            locale.date(f.start), shown(f.aircraft), clock(f.start), clock(f.end), locale.hours(f.seconds));
    if (detail.flights.isEmpty())
        rows = note_row(5, locale.text(PageText::NoFlightsOnPage));
    return table_section(QLatin1String("flights-list"), locale.text(PageText::RecentHeading),
                         {locale.text(PageText::Date), locale.text(PageText::Aircraft), locale.text(PageText::Start),
                          locale.text(PageText::End), locale.text(PageText::FlightTime)},
                         rows, TableFrame::Plain, pages_nav(detail, locale));
}

} // namespace

// `title` goes in as it is, so a caller must pass text already escaped, as render() does with the
// pilot's name. The main element stays open for the caller's sections until plain_page_tail closes
// it.
QString plain_page_head(const QString &title, const QString &address, const PageLocale &locale)
{
    // Nothing may be added around page_style inside its element: the policy's hash covers exactly
    // that text, and a browser drops a style whose hash differs.
    return u"<!DOCTYPE html><html lang=\""_s + locale.code() +
           u"\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>"_s +
           title + u"</title><style>"_s + QString::fromUtf8(page_style) +
           u"</style></head><body><main><nav><a href=\"/\">"_s + locale.text(PageText::BackToStats) +
           u"</a> <a href=\"/missions\">"_s + locale.text(PageText::MissionsHeading) + u"</a> "_s +
           locale.switch_link(address) + u"</nav>"_s;
}

const QString plain_page_tail = QStringLiteral("</main></body></html>");

QString pilot_href(const QByteArray &cp1251_name)
{
    // Decoding first makes the address UTF-8 whatever the stored bytes: "Я", one byte in the
    // table, becomes "%D0%AF". A slash in a name becomes "%2F" and cannot split the path.
    return u"/pilot/"_s + QString::fromLatin1(QUrl::toPercentEncoding(from_cp1251(cp1251_name)));
}

QString pilot_link(const QByteArray &cp1251_name)
{
    return u"<a href=\""_s + pilot_href(cp1251_name) + u"\">"_s + shown(cp1251_name) + u"</a>"_s;
}

HttpReply plain_page_reply(int status, QByteArray body)
{
    return {status,
            "text/html; charset=utf-8",
            std::move(body),
            {{"Content-Security-Policy", PilotPage::security_policy()}}};
}

QByteArray PilotPage::security_policy()
{
    // Worked out on the first call and kept for the rest of the run. As default-src is 'none', a
    // script, an image or a second style added to the page would not load until the policy allows
    // it.
    static const QByteArray policy =
        "default-src 'none'; style-src 'sha256-" +
        QCryptographicHash::hash(QByteArray(page_style), QCryptographicHash::Sha256).toBase64() +
        "'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    return policy;
}

QByteArray PilotPage::render(const PilotDetail &detail, const PageLocale &locale)
{
    const QString name = shown(detail.totals.name);
    // The page number stays in the address so that the language link leads to the same page of
    // flights: page 3 adds "?page=3", while page 1 adds nothing, being what a missing number
    // means.
    const QString address =
        pilot_href(detail.totals.name) + (detail.page > 1 ? u"?page="_s + QString::number(detail.page) : QString());
    return (plain_page_head(locale.text(PageText::PilotTitle).arg(name), address, locale) + u"<h1 id=\"pilot\">"_s +
            name + "</h1>" + online_line(detail, locale) + totals_section(detail.totals, detail.extras, locale) +
            sides_section(detail.extras, locale) + aircraft_section(detail.aircraft, locale) +
            runs_section(detail.extras, locale) + flights_section(detail, locale) + plain_page_tail)
        .toUtf8();
}

QByteArray PilotPage::not_found(const QByteArray &name, const PageLocale &locale)
{
    const QString title = locale.text(PageText::PilotNotFound);
    // The name here is the one asked for, not one read from a table, so it needs the same escaping
    // and encoding as a stored name.
    return (plain_page_head(title, pilot_href(name), locale) + u"<h1>"_s + title + u"</h1><section><p>"_s +
            locale.text(PageText::PilotNotFoundText).arg(shown(name)) + u"</p></section>"_s + plain_page_tail)
        .toUtf8();
}

} // namespace qvt
