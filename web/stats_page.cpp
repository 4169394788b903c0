#include "web/stats_page.h"

#include "text/cp1251.h"
#include "web/html_text.h"
#include "web/pilot_page.h"
#include "web/stats_charts.h"
#include "web/stats_json.h"

#include <QCryptographicHash>

namespace {

const char style_text[] = R"(
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Liberation Sans",sans-serif;margin:0;
background:#f4f5f7;color:#1d2330;line-height:1.4}
main{max-width:960px;margin:0 auto;padding:12px}
h1{font-size:1.4em;margin:8px 0 12px}
h2{font-size:1.1em;margin:0 0 8px}
section{background:#fff;border-radius:8px;padding:12px;margin-bottom:12px;box-shadow:0 1px 2px #0002}
dl{display:grid;grid-template-columns:max-content 1fr;gap:4px 12px;margin:0}
dt{color:#5a6270}dd{margin:0;overflow-wrap:anywhere}
.on{color:#17803d;font-weight:bold}.off{color:#b42318;font-weight:bold}
.scroll{overflow-x:auto}
table{border-collapse:collapse;width:100%;font-size:.95em}
th,td{text-align:left;padding:4px 8px;border-bottom:1px solid #e3e5e8;white-space:nowrap}
td:first-child{white-space:normal;overflow-wrap:anywhere;min-width:8em}
th{color:#5a6270;font-weight:normal}
td.red{color:#b42318}td.blue{color:#1d4ed8}
.chart{display:block;overflow:visible}
.chart text{fill:#1d2330}
.note{color:#5a6270}
)";

// Runs after the page has loaded: fetches the live part every few seconds and writes it with
// textContent only, so that no name from the game can become markup. It marks the body with
// data-live="ok" after each refresh and data-error on any script error, for the browser test
// and for anyone looking at the page with developer tools.
const char script_text[] = R"(
(function () {
  'use strict';
  var body = document.body;
  window.addEventListener('error', function (e) { body.setAttribute('data-error', String(e.message)); });
  window.addEventListener('unhandledrejection', function (e) { body.setAttribute('data-error', String(e.reason)); });
  function byId(id) { return document.getElementById(id); }
  function when(iso) { return iso ? iso.slice(8, 10) + '.' + iso.slice(5, 7) + ' ' + iso.slice(11, 16) : '\u2014'; }
  function cell(row, value, side) {
    var td = document.createElement('td');
    td.textContent = value;
    if (side === 'red' || side === 'blue') td.className = side;
    row.appendChild(td);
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
    var state = byId('state');
    state.textContent = s.online ? 'Online' : 'Offline';
    state.className = s.online ? 'on' : 'off';
    byId('mission').textContent = s.online && s.mission !== null ? s.mission : '\u2014';
    byId('players').textContent = String(s.players);
    var old = byId('roster'), rows = document.createElement('tbody');
    rows.id = 'roster';
    s.pilots.forEach(function (p) {
      var tr = document.createElement('tr');
      pilotCell(tr, p.name); cell(tr, p.coalition, p.coalition); cell(tr, p.aircraft); cell(tr, when(p.since));
      rows.appendChild(tr);
    });
    old.parentNode.replaceChild(rows, old);
    byId('nobody').hidden = s.pilots.length > 0;
    byId('live-note').hidden = s.database !== false;
    body.setAttribute('data-live', 'ok');
  }
  function refresh() {
    fetch('/api/status', { cache: 'no-store' })
      .then(function (r) { if (!r.ok) throw new Error('HTTP ' + r.status); return r.json(); })
      .then(show)
      .catch(function () { body.setAttribute('data-live', 'failed'); byId('live-note').hidden = false; });
  }
  refresh();
  setInterval(refresh, 5000);
})();
)";

QByteArray hash_source(const char *text)
{
    return "'sha256-" + QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Sha256).toBase64() + "'";
}

QString shown(const QByteArray &cp1251) { return html_escape(from_cp1251(cp1251)); }

// "01.05 20:15" from "2024-05-01T20:15:00"; a dash when unknown.
QString short_time(const QByteArray &iso)
{
    if (iso.size() < 16)
        return u("—");
    return QString::fromLatin1(iso.mid(8, 2) + '.' + iso.mid(5, 2) + ' ' + iso.mid(11, 5));
}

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

QString status_section(const LiveSnapshot &live)
{
    const QString mission = live.online && live.has_mission() ? shown(live.mission.left(max_mission_length)) : u("—");
    return u("<section id=\"status\"><h2>Состояние сервера</h2><dl>"
             "<dt>Сервер:</dt><dd><span id=\"state\" class=\"%1\">%2</span></dd>"
             "<dt>Миссия:</dt><dd id=\"mission\">%3</dd>"
             "<dt>Игроков:</dt><dd id=\"players\">%4</dd></dl></section>")
        .arg(live.online ? u("on") : u("off"), live.online ? u("Online") : u("Offline"), mission,
             QString::number(live.players));
}

QString online_section(const QList<PilotOnline> &online, bool database_ok)
{
    QString rows;
    for (const PilotOnline &pilot : online)
        rows += u("<tr><td>%1</td><td%2>%3</td><td>%4</td><td>%5</td></tr>")
                    .arg(pilot_link(pilot.name), side_class(pilot.coalition), shown(pilot.coalition),
                         shown(pilot.aircraft), short_time(pilot.since));
    return u("<section id=\"online\"><h2>Пилоты на сервере</h2>"
             "<p id=\"live-note\" class=\"note\"%1>Нет связи с базой данных: список пилотов может быть неполным.</p>"
             "<div class=\"scroll\"><table><thead><tr><th>Пилот</th><th>Коалиция</th><th>Самолёт</th>"
             "<th>В полёте с</th></tr></thead><tbody id=\"roster\">%2</tbody></table></div>"
             "<p id=\"nobody\" class=\"note\"%3>Никого нет.</p></section>")
        .arg(database_ok ? u(" hidden") : QString(), rows, online.isEmpty() ? QString() : u(" hidden"));
}

QString recent_section(const QList<Flight> &recent)
{
    QString rows;
    for (const Flight &flight : recent)
        rows += u("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                    .arg(pilot_link(flight.name), shown(flight.aircraft), full_time(flight.start),
                         hours_text(flight.seconds));
    if (recent.isEmpty())
        rows = u("<tr><td colspan=\"4\" class=\"note\">Нет завершённых вылетов.</td></tr>");
    return u("<section id=\"recent\"><h2>Последние вылеты</h2><div class=\"scroll\"><table><thead><tr>"
             "<th>Пилот</th><th>Самолёт</th><th>Начало</th><th>Налёт</th></tr></thead><tbody>%1</tbody>"
             "</table></div></section>")
        .arg(rows);
}

} // namespace

QByteArray StatsPage::security_policy()
{
    static const QByteArray policy = "default-src 'none'; script-src " + hash_source(script_text) + "; style-src " +
                                     hash_source(style_text) +
                                     "; connect-src 'self'; base-uri 'none'; form-action 'self'; "
                                     "frame-ancestors 'none'";
    return policy;
}

QByteArray StatsPage::render(const PageData &data)
{
    QString page = u("<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                     "<title>Статистика сервера Skyvex</title><style>");
    page += QString::fromUtf8(style_text);
    page += u("</style></head><body><main><h1>Статистика сервера Skyvex</h1>");
    page += status_section(data.live);
    page += online_section(data.online, data.database_ok);
    if (!data.database_ok)
        page += u("<section><p class=\"note\">Нет связи с базой данных: статистика полётов недоступна.</p></section>");
    page += data.leaderboard;
    page += u("<section id=\"top\"><h2>Лучшие пилоты по налёту</h2>") + top_pilots_chart(data.top) + "</section>";
    page += u("<section id=\"days\"><h2>Вылеты по дням за %1 дней</h2>").arg(data.days.size()) + days_chart(data.days) +
            "</section>";
    page += recent_section(data.recent);
    page += u("</main><script>");
    page += QString::fromUtf8(script_text);
    page += u("</script></body></html>");
    return page.toUtf8();
}
