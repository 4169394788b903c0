/*
 * Renders a pilot's page, or the one saying there is no such pilot, as a complete UTF-8 HTML
 * document. render() joins head(), one section each for totals, aircraft and flights, and tail;
 * the sections turn stored names into escaped text through shown() and times into short text
 * through when() and clock(). security_policy() hashes the same page_style that head() embeds, so
 * the two must change together.
 */
#include "web/pilot_page.h"

#include "web/page_style.h"

#include "text/cp1251.h"
#include "web/html_text.h"
#include "web/stats_charts.h"

#include <QCryptographicHash>
#include <QUrl>

namespace qvt {

namespace {

// Conversion comes first, since escaping works on the text and not on the Windows-1251 bytes.
QString shown(const QByteArray &cp1251) { return html_escape(from_cp1251(cp1251)); }

// Cuts by position, so the input must be ISO text: 2024-05-01T20:15:00 gives 01.05.2024 20:15.
// Anything too short to hold the minutes, such as an empty time, gives a dash.
QString when(const QByteArray &iso)
{
    if (iso.size() < 16)
        return u("—");
    return QString::fromLatin1(iso.mid(8, 2) + '.' + iso.mid(5, 2) + '.' + iso.left(4) + ' ' + iso.mid(11, 5));
}

QString clock(const QByteArray &iso) { return iso.size() < 16 ? u("—") : QString::fromLatin1(iso.mid(11, 5)); }

// The title goes in as HTML, so a caller passes it already escaped. It is joined with + because a
// name may hold a percent sign and digits that arg() would take for a place to fill.
QString head(const QString &title)
{
    return u("<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>") +
           title + u("</title><style>") + QString::fromUtf8(page_style) +
           u("</style></head><body><main><nav><a href=\"/\">← Статистика сервера</a></nav>");
}

// Closes the main, body and html elements that head() leaves open.
const QString tail = QStringLiteral("</main></body></html>");

QString totals_section(const PilotRow &t)
{
    return u("<section id=\"totals\"><dl><dt>Вылетов:</dt><dd id=\"flights\">%1</dd>"
             "<dt>Налёт:</dt><dd id=\"time\">%2</dd><dt>Впервые:</dt><dd>%3</dd>"
             "<dt>Последний раз:</dt><dd>%4</dd></dl></section>")
        .arg(QString::number(t.flights), hours_text(t.seconds), when(t.first), when(t.last_seen));
}

QString aircraft_section(const QList<AircraftTotal> &aircraft)
{
    QString rows;
    for (const AircraftTotal &a : aircraft)
        rows += u("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(shown(a.aircraft), QString::number(a.flights), hours_text(a.seconds));
    if (aircraft.isEmpty())
        rows = u("<tr><td colspan=\"3\" class=\"note\">Нет завершённых вылетов.</td></tr>");
    return u("<section id=\"aircraft\"><h2>Самолёты</h2><table><thead><tr><th>Самолёт</th><th>Вылетов</th>"
             "<th>Налёт</th></tr></thead><tbody>%1</tbody></table></section>")
        .arg(rows);
}

// Pages count from 1, newest first, so the previous page is the newer one. A number past the end,
// say 5 of 3, still gets a link back to 4 but none onward.
QString pages_nav(const PilotDetail &detail)
{
    if (detail.pages <= 1)
        return {};
    // Put together without arg(): the percent-encoded name holds "%2" and the like.
    const QString base = pilot_href(detail.totals.name) + "?page=";
    QString out = u("<nav id=\"pages\">");
    if (detail.page > 1)
        out += u("<a rel=\"prev\" href=\"") + base + QString::number(detail.page - 1) + u("\">← Новее</a> ");
    out += u("<span>Страница %1 из %2</span>").arg(detail.page).arg(detail.pages);
    if (detail.page < detail.pages)
        out += u(" <a rel=\"next\" href=\"") + base + QString::number(detail.page + 1) + u("\">Старее →</a>");
    return out + "</nav>";
}

QString flights_section(const PilotDetail &detail)
{
    QString rows;
    for (const PilotFlight &f : detail.flights)
        rows +=
            u("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                .arg(when(f.start).left(10), shown(f.aircraft), clock(f.start), clock(f.end), hours_text(f.seconds));
    if (detail.flights.isEmpty())
        rows = u("<tr><td colspan=\"5\" class=\"note\">Нет вылетов на этой странице.</td></tr>");
    // Rows and navigation must go in with one arg() call: the links hold percent codes that a
    // second call could fill.
    return u("<section id=\"flights-list\"><h2>Последние вылеты</h2><table><thead><tr><th>Дата</th><th>Самолёт</th>"
             "<th>Начало</th><th>Конец</th><th>Налёт</th></tr></thead><tbody>%1</tbody></table>%2</section>")
        .arg(rows, pages_nav(detail));
}

} // namespace

QString pilot_href(const QByteArray &cp1251_name)
{
    // A Cyrillic letter becomes two encoded bytes, Я giving %D0%AF, and a slash becomes %2F, so a
    // name stays one segment of the path.
    return u("/pilot/") + QString::fromLatin1(QUrl::toPercentEncoding(from_cp1251(cp1251_name).toUtf8()));
}

QString pilot_link(const QByteArray &cp1251_name)
{
    return u("<a href=\"") + pilot_href(cp1251_name) + u("\">") + shown(cp1251_name) + u("</a>");
}

QByteArray PilotPage::security_policy()
{
    // Built once, as the style never changes while the program runs. The hash covers page_style up
    // to its terminating zero, exactly what stands between the style tags; with default-src at
    // none, nothing else may load.
    static const QByteArray policy =
        "default-src 'none'; style-src 'sha256-" +
        QCryptographicHash::hash(QByteArray(page_style), QCryptographicHash::Sha256).toBase64() +
        "'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    return policy;
}

QByteArray PilotPage::render(const PilotDetail &detail)
{
    // Escaped once here and used in both the title and the heading.
    const QString name = shown(detail.totals.name);
    return (head(name + u(" — пилот")) + u("<h1 id=\"pilot\">") + name + "</h1>" + totals_section(detail.totals) +
            aircraft_section(detail.aircraft) + flights_section(detail) + tail)
        .toUtf8();
}

QByteArray PilotPage::not_found(const QByteArray &name)
{
    return (head(u("Пилот не найден")) + u("<h1>Пилот не найден</h1><section><p>Пилота «") + shown(name) +
            u("» нет в истории полётов.</p></section>") + tail)
        .toUtf8();
}

} // namespace qvt
