/*
 * Builds the whole statistics page as one string from a PageData. render() joins the sections in
 * order; the section helpers escape stored Windows-1251 text and say so when a figure was never
 * read. Once loaded, the embedded script takes over: it refreshes the status and roster from
 * /api/status and swaps other sections for those of a freshly fetched page. It finds its places by
 * the ids and data- attributes written here, so markup and script must change together.
 * security_policy() hashes the same script and style texts that render() embeds.
 */
#include "web/stats_page.h"

#include "text/cp1251.h"
#include "web/html_text.h"
#include "web/page_style.h"
#include "web/pilot_page.h"
#include "web/stats_charts.h"
#include "web/stats_json.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace qvt {

namespace {

// Runs after the page has loaded: fetches the live part every few seconds and the rest of the
// figures every minute, and writes them with textContent only (or as nodes of our own page,
// parsed inert), so that no name from the game can become markup. Durations tick every second
// from the server's clock. It marks the body with data-live="ok" after each refresh and
// data-error on any script error, for the browser test and for anyone looking at the page with
// developer tools.
const char script_text[] = R"(
(function () {
  'use strict';
  var body = document.body;
  var skew = 0;
  window.addEventListener('error', function (e) { body.setAttribute('data-error', String(e.message)); });
  window.addEventListener('unhandledrejection', function (e) { body.setAttribute('data-error', String(e.reason)); });
  function byId(id) { return document.getElementById(id); }
  function when(iso) { return iso ? iso.slice(8, 10) + '.' + iso.slice(5, 7) + ' ' + iso.slice(11, 16) : '\u2014'; }
  function whenFull(iso) { return iso ? iso.slice(8, 10) + '.' + iso.slice(5, 7) + '.' + iso.slice(0, 4) + ' ' + iso.slice(11, 16) : '\u2014'; }
  function two(n) { return (n < 10 ? '0' : '') + n; }
  function span(iso) {
    var t = Date.parse(iso);
    if (!iso || isNaN(t)) return '\u2014';
    var s = Math.max(0, Math.floor((Date.now() + skew - t) / 1000));
    return Math.floor(s / 3600) + ':' + two(Math.floor(s / 60) % 60) + ':' + two(s % 60);
  }
  function tick() {
    document.querySelectorAll('[data-since]').forEach(function (el) { el.textContent = span(el.getAttribute('data-since')); });
  }
  function cell(row, value, side) {
    var td = document.createElement('td');
    td.textContent = value;
    if (side === 'red' || side === 'blue') td.className = side;
    row.appendChild(td);
    return td;
  }
  // A pilot's name as a link to the pilot's page, set as text and as an encoded address.
  function pilotCell(row, name) {
    var td = document.createElement('td'), a = document.createElement('a');
    a.href = '/pilot/' + encodeURIComponent(name);
    a.textContent = name;
    td.appendChild(a);
    row.appendChild(td);
  }
  function show(s) {
    var now = Date.parse(s.now);
    if (!isNaN(now)) skew = now - Date.now();
    var state = byId('state');
    state.textContent = s.online ? 'Online' : 'Offline';
    state.className = s.online ? 'on' : 'off';
    byId('mission').textContent = s.online && s.mission !== null ? s.mission : '\u2014';
    byId('players').textContent = String(s.players);
    byId('side-red').textContent = String(s.sides.red);
    byId('side-blue').textContent = String(s.sides.blue);
    byId('side-spectators').textContent = String(s.sides.spectators);
    var up = byId('uptime');
    if (s.online_since) up.setAttribute('data-since', s.online_since);
    else { up.removeAttribute('data-since'); up.textContent = '\u2014'; }
    var old = byId('roster'), rows = document.createElement('tbody');
    rows.id = 'roster';
    s.pilots.forEach(function (p) {
      var tr = document.createElement('tr');
      pilotCell(tr, p.name); cell(tr, p.coalition, p.coalition); cell(tr, p.aircraft); cell(tr, when(p.since));
      var length = cell(tr, '\u2014');
      if (p.since) length.setAttribute('data-since', p.since);
      rows.appendChild(tr);
    });
    old.parentNode.replaceChild(rows, old);
    var nobody = byId('nobody');
    nobody.hidden = s.pilots.length > 0;
    if (s.database !== false) nobody.textContent = 'Никого нет.';
    var note = byId('live-note');
    note.hidden = s.database !== false || note.hasAttribute('data-feed');
    var banner = byId('db-banner');
    banner.hidden = s.database !== false;
    if (s.database === false)
      banner.textContent = 'База данных недоступна с ' + whenFull(s.database_since) + ' (' + s.zone + ')';
    byId('updated').textContent = s.now.slice(11, 19);
    tick();
    body.setAttribute('data-live', 'ok');
  }
  function refresh() {
    fetch('/api/status', { cache: 'no-store' })
      .then(function (r) { if (!r.ok) throw new Error('HTTP ' + r.status); return r.json(); })
      .then(show)
      .catch(function () { body.setAttribute('data-live', 'failed'); byId('live-note').hidden = false; });
  }
  function reload() {
    fetch('/', { cache: 'no-store' })
      .then(function (r) { if (!r.ok) throw new Error('HTTP ' + r.status); return r.text(); })
      .then(function (html) {
        var fresh = new DOMParser().parseFromString(html, 'text/html');
        ['top', 'days', 'recent', 'aircraft'].forEach(function (id) {
          var from = fresh.getElementById(id), to = byId(id);
          if (from && to) to.parentNode.replaceChild(document.importNode(from, true), to);
        });
      })
      .catch(function () { body.setAttribute('data-live', 'failed'); });
  }
  refresh();
  setInterval(refresh, 5000);
  setInterval(reload, 60000);
  setInterval(tick, 1000);
})();
)";

// Gives a Content-Security-Policy source for an inline text. The browser hashes the exact bytes
// between the tags, so a single space added around the text in render() would stop it from being
// applied.
QByteArray hash_source(const char *text)
{
    return "'sha256-" + QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Sha256).toBase64() + "'";
}

// Converts first and escapes second, so the result is ready for markup and must not be escaped
// again. Any cut to length belongs before this call: cutting afterwards could split an entity such
// as &amp;.
QString shown(const QByteArray &cp1251) { return html_escape(from_cp1251(cp1251)); }

// "01.05 20:15" from "2024-05-01T20:15:00"; a dash when unknown.
QString short_time(const QByteArray &iso)
{
    // Sixteen characters reach just through the minutes, "2024-05-01T20:15", so the slices below
    // are all in range. Seconds and a zone offset may follow and are ignored.
    if (iso.size() < 16)
        return u("—");
    return QString::fromLatin1(iso.mid(8, 2) + '.' + iso.mid(5, 2) + ' ' + iso.mid(11, 5));
}

// Like short_time() but with the year: "01.05.2024 20:15". The script's whenFull() writes the same
// form, so the banner reads alike whichever of them filled it.
QString full_time(const QByteArray &iso)
{
    if (iso.size() < 16)
        return u("—");
    return QString::fromLatin1(iso.mid(8, 2) + '.' + iso.mid(5, 2) + '.' + iso.left(4) + ' ' + iso.mid(11, 5));
}

// The class of a known coalition only: a stored value never becomes an attribute by itself.
QString side_class(const QByteArray &coalition)
{
    return coalition == "red"    ? QStringLiteral(" class=\"red\"")
           : coalition == "blue" ? QStringLiteral(" class=\"blue\"")
                                 : QString();
}

// "1:05:12" from the seconds between two ISO times; the script ticks it on from there.
QString span_text(const QByteArray &from, const QByteArray &to)
{
    // Both texts may carry a zone offset. secsTo() compares the moments themselves, so two
    // different offsets, as on either side of a clock change, still give the true length.
    const QDateTime start = QDateTime::fromString(QString::fromLatin1(from), Qt::ISODate);
    const QDateTime end = QDateTime::fromString(QString::fromLatin1(to), Qt::ISODate);
    if (!start.isValid() || !end.isValid())
        return u("—");
    // A start later than now counts as zero instead of giving negative parts; the script's span()
    // does the same.
    const qint64 seconds = std::max<qint64>(start.secsTo(end), 0);
    // 3912 seconds give 1 hour, 65 % 60 = 5 minutes and 12 seconds, "1:05:12". Hours are not
    // wrapped into days, so 90000 seconds give "25:00:00".
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A cell or a definition that ticks: the moment is our own ISO text, checked when it was read.
QString ticking(const char *tag, const char *id, const QByteArray &since, const QByteArray &now)
{
    // Without a known moment there is no data-since, and the script's tick(), which picks elements
    // by that attribute, leaves the dash alone. Roster cells pass a null id, since an id may
    // appear only once in a page.
    const QString attributes =
        (id ? QStringLiteral(" id=\"%1\"").arg(QLatin1String(id)) : QString()) +
        (since.isEmpty() ? QString()
                         : QStringLiteral(" data-since=\"%1\"").arg(html_escape(QString::fromLatin1(since))));
    // The tag is used twice, to open and to close the element, so it must be a bare name such as
    // "td".
    return QStringLiteral("<%1%2>%3</%1>")
        .arg(QLatin1String(tag), attributes, since.isEmpty() ? u("—") : span_text(since, now));
}

QString status_section(const PageData &data)
{
    const LiveSnapshot &live = data.live;
    // The cut is made on Windows-1251 bytes, one per character, and before escaping. status_json()
    // uses the same limit, so the first refresh does not change the length shown.
    const QString mission = live.online && live.has_mission() ? shown(live.mission.left(max_mission_length)) : u("—");
    // The script's show() looks up each of these ids without checking that it exists; losing one
    // makes every refresh fail. All values go in with a single arg() call, which does not scan
    // inserted text again, so a mission named "%4" stays as it is.
    return u("<section id=\"status\"><h2>Состояние сервера</h2><dl>"
             "<dt>Сервер:</dt><dd><span id=\"state\" class=\"%1\">%2</span></dd>"
             "<dt>Миссия:</dt><dd id=\"mission\">%3</dd>"
             "<dt>Игроков:</dt><dd id=\"players\">%4</dd>"
             "<dt>На связи:</dt>%5"
             "<dt>Стороны:</dt><dd class=\"sides\"><span class=\"red\">красные: <b id=\"side-red\">%6</b></span>"
             "<span class=\"blue\">синие: <b id=\"side-blue\">%7</b></span>"
             "<span>зрители: <b id=\"side-spectators\">%8</b></span></dd></dl></section>")
        .arg(live.online ? u("on") : u("off"), live.online ? u("Online") : u("Offline"), mission,
             QString::number(live.players), ticking("dd", "uptime", data.online_since, data.now),
             QString::number(data.sides.red), QString::number(data.sides.blue), QString::number(data.sides.spectators));
}

// Stands in for a figure whose has_ flag is false, which differs from one that was read and found
// empty.
const char unavailable[] = "Нет данных: база данных ещё ни разу не ответила.";

// The roster is the feed's whenever the program follows one: then it is whole whatever the
// database does, and no note says otherwise.
QString note_attributes(const PageData &data)
{
    // The data-feed mark is for the script: show() keeps the note hidden while it is present, even
    // when the database is reported away. A failed refresh still uncovers the note, until the next
    // good one.
    if (data.live.roster)
        return u(" data-feed hidden");
    return data.database_ok ? u(" hidden") : QString();
}

QString online_section(const PageData &data)
{
    QString rows;
    // One arg() call fills the whole row, so a percent sign followed by a digit in a game name is
    // not taken for a marker. The last marker is a complete cell from ticking(), not just its
    // content.
    for (const PilotOnline &pilot : data.online)
        rows += u("<tr><td>%1</td><td%2>%3</td><td>%4</td><td>%5</td>%6</tr>")
                    .arg(pilot_link(pilot.name), side_class(pilot.coalition), shown(pilot.coalition),
                         shown(pilot.aircraft), short_time(pilot.since), ticking("td", nullptr, pilot.since, data.now));
    // The paragraph is written even when there are pilots, only hidden, because the script
    // uncovers it when the roster empties.
    const QString nobody = data.has_online ? u("Никого нет.") : u(unavailable);
    // The script replaces the whole tbody and gives the new one the same id, so the next refresh
    // finds it again. Its rows must keep these five columns in this order.
    return u("<section id=\"online\"><h2>Пилоты на сервере</h2>"
             "<p id=\"live-note\" class=\"note\"%1>Нет связи с базой данных: список пилотов может быть неполным.</p>"
             "<div class=\"scroll\"><table><thead><tr><th>Пилот</th><th>Коалиция</th><th>Самолёт</th>"
             "<th>В полёте с</th><th>В полёте</th></tr></thead><tbody id=\"roster\">%2</tbody></table></div>"
             "<p id=\"nobody\" class=\"note\"%3>%4</p></section>")
        .arg(note_attributes(data), rows, data.online.isEmpty() ? QString() : u(" hidden"), nobody);
}

QString recent_section(const PageData &data)
{
    QString rows;
    for (const Flight &flight : data.recent)
        rows += u("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                    .arg(pilot_link(flight.name), shown(flight.aircraft), full_time(flight.start),
                         hours_text(flight.seconds));
    // The flag is tested before emptiness: a list never read is empty too, and would otherwise
    // claim that there are no flights. The note spans all four columns.
    if (!data.has_recent)
        rows = u("<tr><td colspan=\"4\" class=\"note\">") + u(unavailable) + u("</td></tr>");
    else if (data.recent.isEmpty())
        rows = u("<tr><td colspan=\"4\" class=\"note\">Нет завершённых вылетов.</td></tr>");
    return u("<section id=\"recent\"><h2>Последние вылеты</h2><div class=\"scroll\"><table><thead><tr>"
             "<th>Пилот</th><th>Самолёт</th><th>Начало</th><th>Налёт</th></tr></thead><tbody>%1</tbody>"
             "</table></div></section>")
        .arg(rows);
}

QString aircraft_section(const PageData &data)
{
    QString rows;
    for (const AircraftTotal &type : data.aircraft)
        rows += u("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(shown(type.aircraft), flights_text(type.flights), hours_text(type.seconds));
    // The same order of tests as for the recent flights: never read first, then read but empty.
    if (!data.has_aircraft)
        rows = u("<tr><td colspan=\"3\" class=\"note\">") + u(unavailable) + u("</td></tr>");
    else if (data.aircraft.isEmpty())
        rows = u("<tr><td colspan=\"3\" class=\"note\">Нет завершённых вылетов за 30 дней.</td></tr>");
    return u("<section id=\"aircraft\"><h2>Самолёты за 30 дней</h2><div class=\"scroll\"><table><thead><tr>"
             "<th>Самолёт</th><th>Вылеты</th><th>Налёт</th></tr></thead><tbody>%1</tbody></table></div></section>")
        .arg(rows);
}

QString top_section(const PageData &data)
{
    // The section and its id are written with or without a chart, so that the script's reload can
    // put the chart in place once the figures have been read.
    return u("<section id=\"top\"><h2>Лучшие пилоты по налёту</h2>") +
           (data.has_top ? top_pilots_chart(data.top) : u("<p class=\"note\">") + u(unavailable) + u("</p>")) +
           "</section>";
}

QString days_section(const PageData &data)
{
    // This short form keeps the id "days" as well; without it the script's reload would find
    // nothing to replace.
    if (!data.has_days)
        return u("<section id=\"days\"><h2>Вылеты по дням</h2><p class=\"note\">") + u(unavailable) +
               u("</p></section>");
    // The number in the heading is the count of entries passed in, days without flights included,
    // so it always agrees with the chart's data.
    return u("<section id=\"days\"><h2>Вылеты по дням за %1 дней</h2>").arg(data.days.size()) + days_chart(data.days) +
           "</section>";
}

// Said at the top while the database does not answer: what follows is its last word.
QString banner(const PageData &data)
{
    // An empty hidden banner is still written, because the script fills and uncovers this element
    // when the database goes away after the page has loaded.
    if (data.database_ok)
        return u("<p id=\"db-banner\" class=\"banner\" hidden></p>");
    // The script's show() rebuilds this sentence from database_since and zone, so the wording must
    // be changed in both places.
    return u("<p id=\"db-banner\" class=\"banner\">База данных недоступна с %1 (%2)</p>")
        .arg(full_time(data.database_since), html_escape(data.zone));
}

QString heading(const PageData &data)
{
    // A title of spaces alone counts as none. The title is cut to 200 bytes, which are 200
    // characters in Windows-1251, before shown() escapes it.
    return data.title.trimmed().isEmpty() ? u("Статистика сервера Skyvex") : shown(data.title.trimmed().left(200));
}

} // namespace

QByteArray StatsPage::security_policy()
{
    // Computed on first use and kept, as both texts are fixed. With default-src 'none', whatever
    // is not listed is refused: connect-src 'self' is what lets the script fetch, and a style=""
    // attribute in the markup would be ignored, since only the hashed style block is allowed.
    static const QByteArray policy = "default-src 'none'; script-src " + hash_source(script_text) + "; style-src " +
                                     hash_source(page_style) +
                                     "; connect-src 'self'; base-uri 'none'; form-action 'self'; "
                                     "frame-ancestors 'none'";
    return policy;
}

QByteArray StatsPage::render(const PageData &data)
{
    QString page = u("<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                     "<title>%1</title><style>")
                       .arg(heading(data));
    // The style is appended, never passed through arg(), so percent signs in it survive and its
    // bytes match the hash in security_policy().
    page += QString::fromUtf8(page_style);
    page += u("</style></head><body><main><h1>%1</h1>").arg(heading(data));
    // Takes "20:15:00" out of "2024-05-01T20:15:00+03:00". The script cuts the same eight
    // characters from its own "now".
    page += u("<p class=\"meta\">Время: %1 · обновлено <span id=\"updated\">%2</span></p>")
                .arg(html_escape(data.zone), QString::fromLatin1(data.now.mid(11, 8)));
    page += banner(data);
    page += status_section(data);
    page += online_section(data);
    // One figure never read is enough for this note. It is separate from the banner: if the
    // database fails after all four were read, the banner shows and this note does not.
    if (!data.has_top || !data.has_days || !data.has_recent || !data.has_aircraft)
        page += u("<section><p class=\"note\">Нет связи с базой данных: статистика полётов недоступна.</p></section>");
    // The leaderboard goes in as finished HTML without escaping here, so whoever fills the field
    // must have escaped the names in it. The script's reload does not replace this section.
    page += data.has_leaderboard
                ? data.leaderboard
                : u("<section id=\"pilots\"><h2>Пилоты</h2><p class=\"note\">") + u(unavailable) + u("</p></section>");
    page += top_section(data);
    page += days_section(data);
    page += aircraft_section(data);
    page += recent_section(data);
    // The script starts at once and looks up elements by id, so it has to stand after the markup
    // it uses.
    page += u("</main><script>");
    // Nothing may be added between the tags, not even a line break, or the hash no longer matches
    // and the browser refuses to run the script.
    page += QString::fromUtf8(script_text);
    page += u("</script></body></html>");
    return page.toUtf8();
}

} // namespace qvt
