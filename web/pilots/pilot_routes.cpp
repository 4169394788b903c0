/*
 * Turns a request for a pilots' address into a reply. answer() picks the handler by path; the
 * handler checks its parameters first, throwing HttpError 400 before any read, and only then asks
 * list_. Both single-pilot handlers go through stored_name() and detail(), but differ for an
 * unknown pilot: the JSON one throws a 404, the page one returns a 404 page of its own.
 */
#include "web/pilots/pilot_routes.h"

#include "web/http/query_reply.h"

#include "text/cp1251.h"
#include "web/pilots/pilot_json.h"
#include "web/pilots/pilot_page.h"

#include <optional>

namespace qvt {

namespace {

// Kept as an array so that sizeof gives 8, the text and its ending zero; answer() takes one off to
// cut 7 characters, leaving "Ace" from "/pilot/Ace".
constexpr char page_prefix[] = "/pilot/";
// Longer than any stored name: such a search or name finds nothing, and is refused as such.
constexpr qsizetype max_name = 64;

// The stored bytes of a name given as text: nothing when the text holds a character that
// Windows-1251 has not, which no stored name can be.
std::optional<QByteArray> stored_name(const QString &text)
{
    // Converting there and back shows whether a character was lost: the text must return
    // unchanged. Exactly 64 characters still pass, 65 do not.
    const QByteArray bytes = to_cp1251(text);
    if (text.isEmpty() || text.size() > max_name || from_cp1251(bytes) != text)
        return std::nullopt;
    return bytes;
}

} // namespace

PilotRoutes::PilotRoutes(DbSettings settings, PageClock clock) : list_(std::move(settings), std::move(clock)) {}

bool PilotRoutes::serves(const QString &path)
{
    return path == "/api/pilots" || path == "/api/pilot" || path.startsWith(QLatin1String(page_prefix));
}

// Call it only for a path that serves() accepts: whatever is not one of the two API addresses is
// taken for a pilot's page and cut by the prefix's length.
HttpReply PilotRoutes::answer(const QString &path, const QUrlQuery &query, const PageLocale &locale,
                              const QList<PilotOnline> &online)
{
    if (path == "/api/pilots")
        return pilots(query);
    if (path == "/api/pilot")
        return pilot_json(query, online);
    return pilot_page(path.mid(qsizetype(sizeof page_prefix) - 1), query, locale, online);
}

std::optional<PilotDetail> PilotRoutes::detail(const QByteArray &name, int page, const QList<PilotOnline> &online)
{
    std::optional<PilotDetail> detail = list_.pilot(name, page);
    if (!detail)
        return detail;
    // The roster's name is the feed's; the table's key drops trailing spaces as history does.
    const auto key = PilotList::stored_key(detail->totals.name);
    // The test of `key` keeps a pilot without a key from matching a roster name without one. If
    // several roster entries match, the last one wins.
    for (const PilotOnline &pilot : online)
        if (key && PilotList::stored_key(pilot.name) == key)
            detail->online = pilot;
    return detail;
}

PilotListAsk PilotRoutes::list_ask(const QUrlQuery &query)
{
    PilotListAsk ask;
    const auto period = query_period(query, StatsPeriod::All);
    if (!period)
        throw HttpError(400, PageText::PeriodError);
    ask.period = *period;
    const auto sort = query_choice(query, "sort", {"time", "flights", "last", "name"}, 0);
    if (!sort)
        throw HttpError(400, PageText::SortError);
    // The choice is an index into the list above, so the words must stand in the order of
    // PilotSort's values: "flights" gives 1.
    ask.sort = PilotSort(*sort);
    // Needs ask.sort set already, as the default depends on it: index 0, ascending, for names and
    // 1, descending, for the rest.
    const auto order = query_choice(query, "order", {"asc", "desc"}, ask.sort == PilotSort::Name ? 0 : 1);
    if (!order)
        throw HttpError(400, PageText::OrderError);
    ask.ascending = *order == 0;
    bool bad = false;
    // Trimmed before it is measured, so spaces around a search do not count towards max_name.
    ask.search = query_text(query, "search", bad).value_or(QString()).trimmed();
    if (bad || ask.search.size() > max_name)
        throw HttpError(400, PageText::SearchError);
    const auto limit = query_number(query, "limit", 50, 1, 1000);
    if (!limit)
        throw HttpError(400, PageText::LimitError);
    ask.limit = *limit;
    const auto offset = query_number(query, "offset", 0, 0, 1000000);
    if (!offset)
        throw HttpError(400, PageText::OffsetError);
    ask.offset = *offset;
    return ask;
}

HttpReply PilotRoutes::pilots(const QUrlQuery &query)
{
    return json_reply(pilot_list_json(list_.ask(list_ask(query)).rows));
}

HttpReply PilotRoutes::pilot_json(const QUrlQuery &query, const QList<PilotOnline> &online)
{
    bool bad = false;
    const auto name_text = query_text(query, "name", bad);
    if (bad || !name_text || name_text->isEmpty())
        throw HttpError(400, PageText::NameError);
    const auto page = query_number(query, "page", 1, 1, PilotQueries::max_page);
    if (!page)
        throw HttpError(400, PageText::PageError);
    const auto name = stored_name(*name_text);
    // `this->` is needed because the new variable already hides the method's name here. A name
    // that cannot be stored skips the read and ends as a 404.
    const auto detail = name ? this->detail(*name, *page, online) : std::nullopt;
    if (!detail)
        throw HttpError(404, PageText::NoPilotError);
    return json_reply(pilot_detail_json(*detail));
}

HttpReply PilotRoutes::pilot_page(const QString &name_text, const QUrlQuery &query, const PageLocale &locale,
                                  const QList<PilotOnline> &online)
{
    const auto page = query_number(query, "page", 1, 1, PilotQueries::max_page);
    if (!page)
        throw HttpError(400, PageText::PageError);
    const auto name = stored_name(name_text);
    const auto detail = name ? this->detail(*name, *page, online) : std::nullopt;
    // A name that could not be stored is still shown, cut to max_name characters so that a long
    // address cannot swell the page.
    if (!detail)
        return plain_page_reply(404, PilotPage::not_found(name.value_or(to_cp1251(name_text.left(max_name))), locale));
    return plain_page_reply(200, PilotPage::render(*detail, locale));
}

} // namespace qvt
