#include "web/pilots/pilot_page.h"

#include "web/page/page_style.h"

#include "text/cp1251.h"
#include "web/page/html_text.h"
#include "web/page/mission_name.h"

#include <QCryptographicHash>
#include <QUrl>

namespace qvt {

namespace {

QString shown(const QByteArray &cp1251) { return html_escape(from_cp1251(cp1251)); }

QString clock(const QByteArray &iso) { return iso.size() < 16 ? u("—") : QString::fromLatin1(iso.mid(11, 5)); }

QString rank_row(const PilotExtras &extras, const PageLocale &locale)
{
    if (extras.rank <= 0)
        return {};
    return u("<dt>") + locale.text(PageText::RankLabel) + u("</dt><dd id=\"rank\">") +
           locale.rank(extras.rank, extras.ranked) + u("</dd>");
}

QString totals_section(const PilotRow &t, const PilotExtras &extras, const PageLocale &locale)
{
    return u("<section id=\"totals\"><dl><dt>") + locale.text(PageText::FlightsLabel) + u("</dt><dd id=\"flights\">") +
           locale.number(t.flights) + u("</dd><dt>") + locale.text(PageText::FlightTimeLabel) +
           u("</dt><dd id=\"time\">") + locale.hours(t.seconds) + u("</dd><dt>") +
           locale.text(PageText::FirstSeenLabel) + u("</dt><dd>") + locale.date_time(t.first) + u("</dd><dt>") +
           locale.text(PageText::LastSeenLabel) + u("</dt><dd>") + locale.date_time(t.last_seen) + u("</dd>") +
           rank_row(extras, locale) + u("</dl></section>");
}

// Said first when he is online: the side, the aircraft and since when, as the roster shows them.
QString online_line(const PilotDetail &detail, const PageLocale &locale)
{
    if (!detail.online)
        return {};
    const PilotOnline &now = *detail.online;
    const QString side = u("<span%1>%2</span>")
                             .arg(now.coalition == "red"    ? u(" class=\"red\"")
                                  : now.coalition == "blue" ? u(" class=\"blue\"")
                                                            : QString(),
                                  html_escape(locale.side(now.coalition)));
    return u("<p id=\"online-now\" class=\"on\">") + locale.text(PageText::OnlineNow) + u(" ") +
           locale.text(PageText::OnlineNowText).arg(side, shown(now.aircraft), locale.day_time(now.since)) + u("</p>");
}

QString sides_section(const PilotExtras &extras, const PageLocale &locale)
{
    if (extras.sides.isEmpty())
        return {};
    QString rows;
    for (const SideTotal &side : extras.sides) {
        const QString css = side.side == "red"    ? u(" class=\"red\"")
                            : side.side == "blue" ? u(" class=\"blue\"")
                                                  : QString();
        const QString name =
            side.side.isEmpty() ? locale.text(PageText::SideUnknown) : html_escape(locale.side(side.side));
        rows += u("<tr><td%1>%2</td><td>%3</td><td>%4</td></tr>")
                    .arg(css, name, locale.number(side.flights), locale.hours(side.seconds));
    }
    return u("<section id=\"sides\"><h2>%1</h2><table><thead><tr><th>%2</th><th>%3</th><th>%4</th></tr></thead>"
             "<tbody>")
               .arg(locale.text(PageText::SidesSection), locale.text(PageText::Coalition),
                    locale.text(PageText::FlightsCount), locale.text(PageText::FlightTime)) +
           rows + u("</tbody></table></section>");
}

QString runs_section(const PilotExtras &extras, const PageLocale &locale)
{
    if (extras.run_count == 0)
        return {};
    QString rows;
    for (const PilotRun &run : extras.runs) {
        // The run's own page shows the whole name.
        rows += u("<tr><td><a href=\"/mission/%1\">%2</a></td><td>%3</td><td>%4</td><td>%5</td></tr>")
                    .arg(QString::number(run.id), listed_mission_html(run.mission), locale.date_time(run.loaded),
                         locale.number(run.flights), locale.hours(run.seconds));
    }
    return u("<section id=\"runs\"><h2>%1</h2><table><thead><tr><th>%2</th><th>%3</th><th>%4</th><th>%5</th></tr>"
             "</thead><tbody>")
               .arg(locale.text(PageText::PilotMissions).arg(locale.number(extras.run_count)),
                    locale.text(PageText::Mission).chopped(1), locale.text(PageText::Loaded),
                    locale.text(PageText::FlightsCount), locale.text(PageText::FlightTime)) +
           rows + u("</tbody></table></section>");
}

QString aircraft_section(const QList<AircraftTotal> &aircraft, const PageLocale &locale)
{
    QString rows;
    for (const AircraftTotal &a : aircraft)
        rows += u("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(shown(a.aircraft), locale.number(a.flights), locale.hours(a.seconds));
    if (aircraft.isEmpty())
        rows = u("<tr><td colspan=\"3\" class=\"note\">") + locale.text(PageText::NoFinishedFlights) + u("</td></tr>");
    return u("<section id=\"aircraft\"><h2>%1</h2><table><thead><tr><th>%2</th><th>%3</th>"
             "<th>%4</th></tr></thead><tbody>")
               .arg(locale.text(PageText::AircraftSection), locale.text(PageText::Aircraft),
                    locale.text(PageText::FlightsCount), locale.text(PageText::FlightTime)) +
           rows + u("</tbody></table></section>");
}

QString pages_nav(const PilotDetail &detail, const PageLocale &locale)
{
    if (detail.pages <= 1)
        return {};
    // Put together without arg(): the percent-encoded name holds "%2" and the like.
    const QString base = pilot_href(detail.totals.name) + "?page=";
    QString out = u("<nav id=\"pages\">");
    if (detail.page > 1)
        out += u("<a rel=\"prev\" href=\"") + base + QString::number(detail.page - 1) + u("\">") +
               locale.text(PageText::Newer) + u("</a> ");
    out += u("<span>") + locale.text(PageText::PageOf).arg(locale.number(detail.page), locale.number(detail.pages)) +
           u("</span>");
    if (detail.page < detail.pages)
        out += u(" <a rel=\"next\" href=\"") + base + QString::number(detail.page + 1) + u("\">") +
               locale.text(PageText::Older) + u("</a>");
    return out + "</nav>";
}

QString flights_section(const PilotDetail &detail, const PageLocale &locale)
{
    QString rows;
    for (const PilotFlight &f : detail.flights)
        rows +=
            u("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                .arg(locale.date(f.start), shown(f.aircraft), clock(f.start), clock(f.end), locale.hours(f.seconds));
    if (detail.flights.isEmpty())
        rows = u("<tr><td colspan=\"5\" class=\"note\">") + locale.text(PageText::NoFlightsOnPage) + u("</td></tr>");
    return u("<section id=\"flights-list\"><h2>%1</h2><table><thead><tr><th>%2</th><th>%3</th>"
             "<th>%4</th><th>%5</th><th>%6</th></tr></thead><tbody>")
               .arg(locale.text(PageText::RecentHeading), locale.text(PageText::Date), locale.text(PageText::Aircraft),
                    locale.text(PageText::Start), locale.text(PageText::End), locale.text(PageText::FlightTime)) +
           rows + u("</tbody></table>") + pages_nav(detail, locale) + u("</section>");
}

} // namespace

QString plain_page_head(const QString &title, const QString &address, const PageLocale &locale)
{
    return u("<!DOCTYPE html><html lang=\"") + locale.code() +
           u("\"><head><meta charset=\"utf-8\">"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>") +
           title + u("</title><style>") + QString::fromUtf8(page_style) +
           u("</style></head><body><main><nav><a href=\"/\">") + locale.text(PageText::BackToStats) +
           u("</a> <a href=\"/missions\">") + locale.text(PageText::MissionsHeading) + u("</a> ") +
           locale.switch_link(address) + u("</nav>");
}

const QString plain_page_tail = QStringLiteral("</main></body></html>");

QString pilot_href(const QByteArray &cp1251_name)
{
    return u("/pilot/") + QString::fromLatin1(QUrl::toPercentEncoding(from_cp1251(cp1251_name)));
}

QString pilot_link(const QByteArray &cp1251_name)
{
    return u("<a href=\"") + pilot_href(cp1251_name) + u("\">") + shown(cp1251_name) + u("</a>");
}

QByteArray PilotPage::security_policy()
{
    static const QByteArray policy =
        "default-src 'none'; style-src 'sha256-" +
        QCryptographicHash::hash(QByteArray(page_style), QCryptographicHash::Sha256).toBase64() +
        "'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    return policy;
}

QByteArray PilotPage::render(const PilotDetail &detail, const PageLocale &locale)
{
    const QString name = shown(detail.totals.name);
    const QString address =
        pilot_href(detail.totals.name) + (detail.page > 1 ? u("?page=") + QString::number(detail.page) : QString());
    return (plain_page_head(locale.text(PageText::PilotTitle).arg(name), address, locale) + u("<h1 id=\"pilot\">") +
            name + "</h1>" + online_line(detail, locale) + totals_section(detail.totals, detail.extras, locale) +
            sides_section(detail.extras, locale) + aircraft_section(detail.aircraft, locale) +
            runs_section(detail.extras, locale) + flights_section(detail, locale) + plain_page_tail)
        .toUtf8();
}

QByteArray PilotPage::not_found(const QByteArray &name, const PageLocale &locale)
{
    const QString title = locale.text(PageText::PilotNotFound);
    return (plain_page_head(title, pilot_href(name), locale) + u("<h1>") + title + u("</h1><section><p>") +
            locale.text(PageText::PilotNotFoundText).arg(shown(name)) + u("</p></section>") + plain_page_tail)
        .toUtf8();
}

} // namespace qvt
