/*
 * Builds the HTML of the list of mission runs, of one run with its flights, and of the answer for
 * a run that is not found. Each method first makes its rows or texts as QString pieces, then sets
 * them between the shared page head and tail and encodes the whole as UTF-8. Wording, dates and
 * numbers go through the PageLocale passed in, and nothing is kept between calls.
 */
#include "web/pilots/mission_page.h"

#include "text/cp1251.h"
#include "web/page/html_text.h"
#include "web/page/mission_name.h"
#include "web/page/page_table.h"
#include "web/page/side_markup.h"
#include "web/pilots/pilot_page.h"

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

QString mission_name(const QByteArray &cp1251)
{
    // Emptiness is tested on the decoded text, so the heading and title of a run without a name
    // show a dash instead of nothing.
    const QString name = mission_text(cp1251);
    return name.isEmpty() ? u"—"_s : html_escape(name);
}

QString run_href(const MissionRun &run) { return u"/mission/"_s + QString::number(run.id); }

// A run's end, or that it goes on.
QString ended(const MissionRun &run, const PageLocale &locale)
{
    return run.ended.isEmpty() ? locale.text(PageText::Running) : locale.date_time(run.ended);
}

QString side_cell(const QByteArray &side, const PageLocale &locale)
{
    // An empty side means it is not known; the cell says so in words and gets no side class.
    if (side.isEmpty())
        return u"<td>"_s + locale.text(PageText::SideUnknown) + u"</td>"_s;
    return u"<td"_s + side_class(side) + u">"_s + html_escape(locale.side(side)) + u"</td>"_s;
}

} // namespace

// Rows follow the order of `runs`, which is neither sorted nor cut here.
QByteArray MissionPage::list(const QList<MissionRun> &runs, const PageLocale &locale)
{
    // On a phone a row is a card, whose bare figures need their names.
    const QString length = locale.text(PageText::Length), peak = locale.text(PageText::Peak),
                  pilots = locale.text(PageText::PilotsColumn);
    // One arg call fills all eleven markers together. In a chain of calls, a mission named "%3"
    // would have its own text taken for a marker by the next call.
    QString rows;
    for (const MissionRun &run : runs)
        rows += u"<tr><td><a href=\"%1\">%2</a></td><td>%3</td><td data-label=\"%4\">%5</td><td data-label=\"%6\">"
                "%7</td><td data-label=\"%8\">%9</td><td>%10</td><td>%11</td></tr>"_s.arg(
                    run_href(run), listed_mission_html(run.mission), locale.date_time(run.loaded), length,
                    locale.hours(run.length), peak, locale.number(run.peak), pilots, locale.number(run.pilots),
                    locale.flights(run.flights), locale.hours(run.seconds));
    if (runs.isEmpty())
        rows = note_row(8, locale.text(PageText::NoMissions));
    const QString title = locale.text(PageText::MissionsHeading);
    // The Mission text serves as a label elsewhere and ends in a colon; chopped(1) takes it off,
    // so "Mission:" heads the column as "Mission".
    return (plain_page_head(title, u"/missions"_s, locale) + u"<h1>"_s + title +
            u"</h1><section id=\"runs\"><div class=\"scroll\"><table><thead><tr><th>%1</th><th>%2</th><th>%3</th>"
            "<th>%4</th><th>%5</th><th>%6</th><th>%7</th></tr></thead><tbody>"_s.arg(
                locale.text(PageText::Mission).chopped(1), locale.text(PageText::Loaded), locale.text(PageText::Length),
                locale.text(PageText::Peak), locale.text(PageText::PilotsColumn), locale.text(PageText::FlightsColumn),
                locale.text(PageText::FlightTime)) +
            rows + u"</tbody></table></div></section>"_s + plain_page_tail)
        .toUtf8();
}

QByteArray MissionPage::run(const MissionDetail &detail, const PageLocale &locale)
{
    const MissionRun &run = detail.run;
    const QString name = mission_name(run.mission);
    // A row is made of two templates with the side cell between them. Each arg belongs to its own
    // literal, so numbering starts again at %1, and a pilot's name already inserted is not
    // searched for markers.
    QString rows;
    for (const RunFlight &f : detail.flights)
        rows += u"<tr><td>%1</td>"_s.arg(pilot_link(f.name)) + side_cell(f.side, locale) +
                u"<td>%1</td><td>%2</td><td>%3</td></tr>"_s.arg(html_escape(from_cp1251(f.aircraft)),
                                                                locale.day_time(f.start), locale.hours(f.seconds));
    // The 5 matches the five headings given to table_section below; change them together.
    if (detail.flights.isEmpty())
        rows = note_row(5, locale.text(PageText::NoRunFlights));
    // The labels and values are split over two literals, each numbered from %1 and filled before
    // they are joined.
    const QString totals =
        u"<section id=\"run\"><dl><dt>%1</dt><dd>%2</dd><dt>%3</dt><dd>%4</dd><dt>%5</dt><dd>%6</dd>"_s.arg(
            locale.text(PageText::LoadedLabel), locale.date_time(run.loaded), locale.text(PageText::EndedLabel),
            ended(run, locale), locale.text(PageText::LengthLabel), locale.hours(run.length)) +
        u"<dt>%1</dt><dd>%2</dd><dt>%3</dt><dd>%4</dd><dt>%5</dt><dd>%6</dd><dt>%7</dt><dd>%8</dd></dl></section>"_s
            .arg(locale.text(PageText::PeakLabel), locale.number(run.peak), locale.text(PageText::PilotsLabel),
                 locale.number(run.pilots), locale.text(PageText::FlightsLabel), locale.number(run.flights),
                 locale.text(PageText::FlightTimeLabel), locale.hours(run.seconds));
    const QString flights =
        table_section(QLatin1String("run-flights"), locale.text(PageText::FlightsColumn),
                      {locale.text(PageText::Pilot), locale.text(PageText::Coalition), locale.text(PageText::Aircraft),
                       locale.text(PageText::Start), locale.text(PageText::FlightTime)},
                      rows, TableFrame::Scroll);
    return (plain_page_head(locale.text(PageText::MissionTitle).arg(name), run_href(run), locale) +
            u"<h1 id=\"mission\">"_s + name + u"</h1>"_s + totals + flights + plain_page_tail)
        .toUtf8();
}

QByteArray MissionPage::not_found(const QString &id, const PageLocale &locale)
{
    const QString title = locale.text(PageText::MissionNotFound);
    // The id is cut before it is escaped: the other way round, the cut could fall inside an entity
    // such as &amp; and leave a broken piece of it.
    const QString shown = html_escape(id.left(16));
    // The head gets the list's path, as there is no run whose own path could be given.
    return (plain_page_head(title, u"/missions"_s, locale) + u"<h1>"_s + title + u"</h1><section><p>"_s +
            locale.text(PageText::MissionNotFoundText).arg(shown) + u"</p></section>"_s + plain_page_tail)
        .toUtf8();
}

} // namespace qvt
