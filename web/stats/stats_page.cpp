/*
 * Writes the statistics page as one HTML string, and the policy that lets its own style and script
 * run. render() joins the sections in reading order from figures already read, with has_ flags
 * telling a figure never read from one that is empty. In the browser, script_text finds elements
 * by the ids written here, refreshes the live ones from /api/status and swaps whole sections from
 * a fresh copy of the page. Ids, table columns and time forms therefore have to agree between the
 * C++ and the script, and the hashed texts must reach the page byte for byte.
 */
#include "web/stats/stats_page.h"

#include "text/cp1251.h"
#include "web/page/html_text.h"
#include "web/page/mission_name.h"
#include "web/page/page_style.h"
#include "web/page/page_table.h"
#include "web/page/side_markup.h"
#include "web/pilots/pilot_page.h"
#include "web/stats/stats_charts.h"
#include "web/stats/stats_json.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

// Runs after the page has loaded: fetches the live part every few seconds and the rest of the
// figures every minute, and writes them with textContent only (or as nodes of our own page,
// parsed inert), so that no name from the game can become markup. Durations tick every second
// from the server's clock. It marks the body with data-live="ok" after each refresh and
// data-error on any script error, for the browser test and for anyone looking at the page with
// developer tools. Its words, and the month names of a language that writes them in dates,
// come in the main element's data-texts; it writes dates as PageLocale does.
const char script_text[] = R"(
(function () {
  'use strict';
  var body = document.body;
  var texts = JSON.parse(document.querySelector('main').getAttribute('data-texts'));
  var lang = document.documentElement.lang;
  var skew = 0;
  window.addEventListener('error', function (e) { body.setAttribute('data-error', String(e.message)); });
  window.addEventListener('unhandledrejection', function (e) { body.setAttribute('data-error', String(e.reason)); });
  function byId(id) { return document.getElementById(id); }
  function day(iso) {
    return texts.months ? Number(iso.slice(8, 10)) + ' ' + texts.months[Number(iso.slice(5, 7)) - 1]
                        : iso.slice(8, 10) + '.' + iso.slice(5, 7);
  }
  function when(iso) { return iso ? day(iso) + ' ' + iso.slice(11, 16) : '\u2014'; }
  function whenFull(iso) {
    if (!iso) return '\u2014';
    return day(iso) + (texts.months ? ' ' : '.') + iso.slice(0, 4) + (texts.months ? ', ' : ' ') + iso.slice(11, 16);
  }
  function number(n) { return Number(n).toLocaleString(lang); }
  function side(coalition) {
    return Object.prototype.hasOwnProperty.call(texts.sides, coalition) ? texts.sides[coalition] : coalition;
  }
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
    state.textContent = s.online ? texts.on : texts.off;
    state.className = s.online ? 'on' : 'off';
    byId('mission').textContent = s.online && s.mission !== null ? s.mission : '\u2014';
    byId('players').textContent = number(s.players);
    byId('side-red').textContent = number(s.sides.red);
    byId('side-blue').textContent = number(s.sides.blue);
    byId('side-spectators').textContent = number(s.sides.spectators);
    var up = byId('uptime');
    if (s.online_since) up.setAttribute('data-since', s.online_since);
    else { up.removeAttribute('data-since'); up.textContent = '\u2014'; }
    var old = byId('roster'), rows = document.createElement('tbody');
    rows.id = 'roster';
    s.pilots.forEach(function (p) {
      var tr = document.createElement('tr');
      pilotCell(tr, p.name); cell(tr, side(p.coalition), p.coalition); cell(tr, p.aircraft); cell(tr, when(p.since));
      var length = cell(tr, '\u2014');
      if (p.since) length.setAttribute('data-since', p.since);
      rows.appendChild(tr);
    });
    old.parentNode.replaceChild(rows, old);
    var nobody = byId('nobody');
    nobody.hidden = s.pilots.length > 0;
    if (s.database !== false) nobody.textContent = texts.nobody;
    var note = byId('live-note');
    note.hidden = s.database !== false || note.hasAttribute('data-feed');
    var banner = byId('db-banner');
    banner.hidden = s.database !== false;
    if (s.database === false)
      banner.textContent = texts.away.replace('%1', function () { return whenFull(s.database_since); })
                                     .replace('%2', function () { return s.zone; });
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
        ['top', 'days', 'recent', 'aircraft', 'pulse', 'side-totals'].forEach(function (id) {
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

// The browser hashes exactly what lies between the tags, the script's leading line break included,
// and refuses a text whose hash the policy lacks. The single quotes belong to the policy's syntax.
QByteArray hash_source(const char *text)
{
    return "'sha256-" + QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Sha256).toBase64() + "'";
}

// For text from the game: converted first, then escaped, as html_escape() works on the Unicode
// text.
QString shown(const QByteArray &cp1251) { return html_escape(from_cp1251(cp1251)); }

// "1:05:12" from the seconds between two ISO times; the script ticks it on from there.
QString span_text(const QByteArray &from, const QByteArray &to)
{
    // An offset written in either text is honoured, so secsTo() gives the real distance even if
    // the two offsets differ, as across a clock change.
    const QDateTime start = QDateTime::fromString(QString::fromLatin1(from), Qt::ISODate);
    const QDateTime end = QDateTime::fromString(QString::fromLatin1(to), Qt::ISODate);
    if (!start.isValid() || !end.isValid())
        return u"—"_s;
    // A start after now counts as 0. Hours run on past a day: 90061 seconds give 25:01:01. The
    // script's span() writes the same form, so its first tick does not change the look.
    const qint64 seconds = std::max<qint64>(start.secsTo(end), 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A cell or a definition that ticks: the moment is our own ISO text, checked when it was read.
QString ticking(const char *tag, const char *id, const QByteArray &since, const QByteArray &now)
{
    // `id` may be null, as for the roster's cells. Without a moment there is no data-since, so the
    // script's tick() passes the element by and its dash stays.
    const QString attributes =
        (id ? QStringLiteral(" id=\"%1\"").arg(QLatin1String(id)) : QString()) +
        (since.isEmpty() ? QString()
                         : QStringLiteral(" data-since=\"%1\"").arg(html_escape(QString::fromLatin1(since))));
    return QStringLiteral("<%1%2>%3</%1>")
        .arg(QLatin1String(tag), attributes, since.isEmpty() ? u"—"_s : span_text(since, now));
}

// What the script writes as the live part changes, in the page's language.
QString script_texts(const PageLocale &locale)
{
    // The keys are the ones the script reads by name. "away" keeps its %1 and %2 unfilled, for
    // show() to put in the time and the zone.
    QJsonObject texts{{"on", locale.text(PageText::StateOn)},
                      {"off", locale.text(PageText::StateOff)},
                      {"nobody", locale.text(PageText::Nobody)},
                      {"away", locale.text(PageText::DatabaseAway)},
                      {"sides", QJsonObject{{"red", locale.side("red")},
                                            {"blue", locale.side("blue")},
                                            {"spectator", locale.side("spectator")}}}};
    // Without this key the script's day() writes numbers: the fifth of March is 05.03 there, and 5
    // with the month's name where the key exists.
    if (const QStringList months = locale.month_names(); !months.isEmpty())
        texts.insert("months", QJsonArray::fromStringList(months));
    // JSON is full of double quotes and goes into a double-quoted attribute, so it is escaped
    // here; getAttribute() gives the script the plain JSON back.
    return html_escape(QString::fromUtf8(QJsonDocument(texts).toJson(QJsonDocument::Compact)));
}

// Each side's flights and time over 30 days, beside its count online; a side never read or
// without a flight says nothing.
QString side_totals(const PageData &data, const PageLocale &locale)
{
    // Empty text leaves out the term with its definition, so no label stands without figures.
    if (!data.has_side_totals || data.side_totals.isEmpty())
        return {};
    QString out;
    for (const SideTotal &side : data.side_totals) {
        // Goes directly after the tag's name, so when not empty it has to bring its own leading
        // space and attribute.
        const QString css = side_class(side.side);
        const QString name =
            side.side.isEmpty() ? locale.text(PageText::SideUnknown) : html_escape(locale.side(side.side));
        out += u"<span%1>%2: %3, %4</span>"_s.arg(css, name, locale.flights(side.flights), locale.hours(side.seconds));
    }
    return u"<dt>"_s + locale.text(PageText::SidesOver30Days) + u"</dt><dd id=\"side-totals\" class=\"totals\">"_s +
           out + u"</dd>"_s;
}

QString status_section(const PageData &data, const PageLocale &locale)
{
    const LiveSnapshot &live = data.live;
    // LiveStatus keeps the last mission when the server goes offline, so `online` is tested too.
    // The name is cut before it is converted and escaped, which keeps an escaped character whole.
    const QString mission = live.online && live.has_mission() ? shown(live.mission.left(max_mission_length)) : u"—"_s;
    // Each piece has its markers filled before the pieces are joined, so a % in a mission's name
    // is not taken for a marker of the next piece. show() uses these ids without testing for null:
    // a renamed one would stop the refresh.
    return u"<section id=\"status\"><h2>%1</h2><dl><dt>%2</dt><dd><span id=\"state\" class=\"%3\">%4</span></dd>"_s.arg(
               locale.text(PageText::StatusHeading), locale.text(PageText::Server), live.online ? u"on"_s : u"off"_s,
               locale.text(live.online ? PageText::StateOn : PageText::StateOff)) +
           u"<dt>%1</dt><dd id=\"mission\">%2</dd><dt>%3</dt><dd id=\"players\">%4</dd><dt>%5</dt>"_s.arg(
               locale.text(PageText::Mission), mission, locale.text(PageText::Players), locale.number(live.players),
               locale.text(PageText::OnlineFor)) +
           ticking("dd", "uptime", data.online_since, data.now) +
           u"<dt>%1</dt><dd class=\"sides\"><span class=\"red\">%2: <b id=\"side-red\">%3</b></span>"
           "<span class=\"blue\">%4: <b id=\"side-blue\">%5</b></span>"
           "<span>%6: <b id=\"side-spectators\">%7</b></span></dd>"_s.arg(
               locale.text(PageText::Sides), locale.side("red"), locale.number(data.sides.red), locale.side("blue"),
               locale.number(data.sides.blue), locale.text(PageText::Spectators),
               locale.number(data.sides.spectators)) +
           side_totals(data, locale) + u"</dl></section>"_s;
}

QString unavailable(const PageLocale &locale) { return locale.text(PageText::NeverRead); }

// The roster is the feed's whenever the program follows one: then it is whole whatever the
// database does, and no note says otherwise.
QString note_attributes(const PageData &data)
{
    // data-feed is for the script as well: while the attribute is there, show() keeps the note
    // hidden even when the database is away.
    if (data.live.roster)
        return u" data-feed hidden"_s;
    return data.database_ok ? u" hidden"_s : QString();
}

QString online_section(const PageData &data, const PageLocale &locale)
{
    QString rows;
    // The cells follow the order show() builds them in: name, side, aircraft, start, time in the
    // air. A refresh replaces this whole table body.
    for (const PilotOnline &pilot : data.online)
        rows += u"<tr><td>%1</td><td%2>%3</td><td>%4</td><td>%5</td>%6</tr>"_s.arg(
            pilot_link(pilot.name), side_class(pilot.coalition), html_escape(locale.side(pilot.coalition)),
            shown(pilot.aircraft), locale.day_time(pilot.since), ticking("td", nullptr, pilot.since, data.now));
    // An empty roster has two meanings, nobody flying or a table never read, and this text tells
    // them apart.
    const QString nobody = data.has_online ? locale.text(PageText::Nobody) : unavailable(locale);
    // The note and the last paragraph are written even when hidden, since the script shows them
    // later and does not create them.
    return u"<section id=\"online\"><h2>%1</h2><p id=\"live-note\" class=\"note\"%2>%3</p>"_s.arg(
               locale.text(PageText::OnlineHeading), note_attributes(data), locale.text(PageText::LiveNote)) +
           u"<div class=\"scroll\"><table><thead><tr><th>%1</th><th>%2</th><th>%3</th><th>%4</th><th>%5</th>"
           "</tr></thead><tbody id=\"roster\">"_s.arg(
               locale.text(PageText::Pilot), locale.text(PageText::Coalition), locale.text(PageText::Aircraft),
               locale.text(PageText::FlyingSince), locale.text(PageText::InTheAir)) +
           rows +
           u"</tbody></table></div><p id=\"nobody\" class=\"note\"%1>%2</p></section>"_s.arg(
               data.online.isEmpty() ? QString() : u" hidden"_s, nobody);
}

// A table's one row that says why it has no others.
QString recent_section(const PageData &data, const PageLocale &locale)
{
    QString rows;
    for (const Flight &flight : data.recent)
        rows += u"<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>"_s.arg(
            pilot_link(flight.name), shown(flight.aircraft), locale.date_time(flight.start),
            locale.hours(flight.seconds));
    // A figure never read is tested first, as its list may be empty too and would then claim that
    // there were no flights. The 4 matches the column headings below.
    if (!data.has_recent)
        rows = note_row(4, unavailable(locale));
    else if (data.recent.isEmpty())
        rows = note_row(4, locale.text(PageText::NoFinishedFlights));
    return table_section(QLatin1String("recent"), locale.text(PageText::RecentHeading),
                         {locale.text(PageText::Pilot), locale.text(PageText::Aircraft), locale.text(PageText::Start),
                          locale.text(PageText::FlightTime)},
                         rows, TableFrame::Scroll);
}

QString aircraft_section(const PageData &data, const PageLocale &locale)
{
    QString rows;
    for (const AircraftTotal &type : data.aircraft)
        rows += u"<tr><td>%1</td><td>%2</td><td>%3</td></tr>"_s.arg(shown(type.aircraft), locale.flights(type.flights),
                                                                    locale.hours(type.seconds));
    // As with the recent flights, but for 3 columns: the number has to follow the headings below.
    if (!data.has_aircraft)
        rows = note_row(3, unavailable(locale));
    else if (data.aircraft.isEmpty())
        rows = note_row(3, locale.text(PageText::NoFlightsIn30Days));
    return table_section(
        QLatin1String("aircraft"), locale.text(PageText::AircraftHeading),
        {locale.text(PageText::Aircraft), locale.text(PageText::FlightsColumn), locale.text(PageText::FlightTime)},
        rows, TableFrame::Scroll);
}

QString note(const QString &text) { return u"<p class=\"note\">"_s + text + u"</p>"_s; }

QString top_section(const PageData &data, const PageLocale &locale)
{
    // The section keeps its id even without figures, so the script's reload() finds an element to
    // replace once the figures are read.
    return u"<section id=\"top\"><h2>"_s + locale.text(PageText::TopHeading) + u"</h2>"_s +
           (data.has_top ? top_pilots_chart(data.top, locale) : note(unavailable(locale))) + u"</section>"_s;
}

QString days_section(const PageData &data, const PageLocale &locale)
{
    if (!data.has_days)
        return u"<section id=\"days\"><h2>"_s + locale.text(PageText::DaysHeading) + u"</h2>"_s +
               note(unavailable(locale)) + u"</section>"_s;
    // The heading counts the days actually given, not a fixed length: a series of 12 days is
    // headed 12.
    return u"<section id=\"days\"><h2>"_s +
           locale.text(PageText::DaysHeadingOver).arg(locale.number(data.days.size())) + u"</h2>"_s +
           days_chart(data.days, locale) + u"</section>"_s;
}

// Said at the top while the database does not answer: what follows is its last word.
QString banner(const PageData &data, const PageLocale &locale)
{
    // The empty paragraph stays in the page because show() fills and reveals it if the database
    // goes away after loading.
    if (data.database_ok)
        return u"<p id=\"db-banner\" class=\"banner\" hidden></p>"_s;
    // Fills the same text as the script does: %1 the moment, %2 the zone.
    return u"<p id=\"db-banner\" class=\"banner\">"_s +
           locale.text(PageText::DatabaseAway).arg(locale.date_time(data.database_since), html_escape(data.zone)) +
           u"</p>"_s;
}

QString heading(const PageData &data, const PageLocale &locale)
{
    // A title of blanks alone counts as none. The cut to 200 bytes is made before conversion and
    // escaping, and render() uses the result for both the window's title and the top heading.
    return data.title.trimmed().isEmpty() ? locale.text(PageText::DefaultTitle) : shown(data.title.trimmed().left(200));
}

} // namespace

QByteArray StatsPage::security_policy()
{
    // Built once, on the first call, and shared after that. Everything is refused by default; what
    // is let through is the one script and one style by hash, and fetches and forms to the page's
    // own origin. A new image, font or outside script needs its own entry here.
    static const QByteArray policy = "default-src 'none'; script-src " + hash_source(script_text) + "; style-src " +
                                     hash_source(page_style) +
                                     "; connect-src 'self'; base-uri 'none'; form-action 'self'; "
                                     "frame-ancestors 'none'";
    return policy;
}

// `data.leaderboard` and `data.pulse` go in as they stand, so the caller must hand over finished
// HTML with its texts escaped. The other sections are made here from plain figures.
QByteArray StatsPage::render(const PageData &data, const PageLocale &locale)
{
    QString page = u"<!DOCTYPE html><html lang=\"%1\"><head><meta charset=\"utf-8\">"
                   "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                   "<title>%2</title><style>"_s.arg(locale.code(), heading(data, locale));
    page += QString::fromUtf8(page_style);
    // The script looks for data-texts on the main element, so the attribute must sit there.
    page +=
        u"</style></head><body><main data-texts=\"%1\"><h1>%2</h1>"_s.arg(script_texts(locale), heading(data, locale));
    // Characters 11 to 18 of the ISO time are its clock, hours to seconds; show() takes the same
    // slice for "updated".
    page += u"<p class=\"meta\">"_s +
            locale.text(PageText::Times)
                .arg(html_escape(data.zone),
                     u"<span id=\"updated\">"_s + QString::fromLatin1(data.now.mid(11, 8)) + u"</span>"_s) +
            u" · "_s + locale.switch_link(data.address) + u"</p>"_s;
    page += banner(data, locale);
    page += status_section(data, locale);
    page += online_section(data, locale);
    // One missing figure of the four is enough for this single note; the sections concerned still
    // say so themselves further down.
    if (!data.has_top || !data.has_days || !data.has_recent || !data.has_aircraft)
        page += u"<section>"_s + note(locale.text(PageText::StatsAway)) + u"</section>"_s;
    // This section is not among those reload() swaps: it fetches "/" without the visitor's period,
    // sorting or search, which a swap would lose.
    page += data.has_leaderboard ? data.leaderboard
                                 : u"<section id=\"pilots\"><h2>"_s + locale.text(PageText::PilotsHeading) +
                                       u"</h2>"_s + note(unavailable(locale)) + u"</section>"_s;
    page += data.pulse;
    page += top_section(data, locale);
    page += days_section(data, locale);
    page += aircraft_section(data, locale);
    page += recent_section(data, locale);
    // At the end of the body, as the script runs at once and refers to elements above it.
    page += u"</main><script>"_s;
    // No space or line break may be added around the text: the hash in security_policy() would no
    // longer match.
    page += QString::fromUtf8(script_text);
    page += u"</script></body></html>"_s;
    return page.toUtf8();
}

} // namespace qvt
