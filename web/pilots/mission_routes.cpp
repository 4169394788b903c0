/*
 * Turns a path and its query into a reply, JSON for the /api/ paths and a page for the others. The
 * caller asks serves() first: answer() takes a path it does not recognise for /api/hours. The
 * figures come from reads_, and what it throws passes through uncaught.
 */
#include "web/pilots/mission_routes.h"

#include "web/http/query_reply.h"
#include "web/pilots/mission_json.h"
#include "web/pilots/mission_page.h"
#include "web/pilots/pilot_page.h"

namespace qvt {

namespace {

// The most query_number reads: ids beyond it are years of runs away.
constexpr int max_id = 9999999;
constexpr char run_prefix[] = "/mission/";

// A run's id in its address: plain decimal digits, as the pages write it.
std::optional<int> run_id(const QString &text)
{
    // Seven digits reach at most 9999999, which is max_id, so toInt() cannot overflow. Refusing a
    // leading zero leaves a run one address: "42" is read, "042" and "0" are not.
    if (text.isEmpty() || text.size() > 7 || text.startsWith('0'))
        return std::nullopt;
    for (const QChar c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    return text.toInt();
}

} // namespace

MissionRoutes::MissionRoutes(DbSettings settings, PageClock clock) : reads_(std::move(settings), std::move(clock)) {}

bool MissionRoutes::serves(const QString &path)
{
    return path == "/api/missions" || path == "/api/mission" || path == "/api/pulse" || path == "/api/hours" ||
           path == "/missions" || path.startsWith(QLatin1String(run_prefix));
}

HttpReply MissionRoutes::answer(const QString &path, const QUrlQuery &query, const PageLocale &locale)
{
    if (path == "/api/missions")
        return json_reply(missions_json(reads_.runs()));
    if (path == "/api/mission")
        return mission(query);
    if (path == "/api/pulse")
        return pulse(query);
    if (path == "/missions")
        return plain_page_reply(200, MissionPage::list(reads_.runs(), locale));
    // sizeof counts the closing zero byte, hence the 1 taken off: the prefix is 9 characters, and
    // "/mission/42" leaves "42".
    if (path.startsWith(QLatin1String(run_prefix)))
        return run_page(path.mid(qsizetype(sizeof run_prefix) - 1), locale);
    return json_reply(hours_json(reads_.pulse()));
}

HttpReply MissionRoutes::mission(const QUrlQuery &query)
{
    const auto id = query_number(query, "id", 0, 1, max_id);
    if (!id || *id == 0)
        throw HttpError(400, PageText::IdError);
    const auto detail = reads_.run(*id);
    if (!detail)
        throw HttpError(404, PageText::NoMissionError);
    return json_reply(mission_json(*detail));
}

HttpReply MissionRoutes::run_page(const QString &id_text, const PageLocale &locale)
{
    // A malformed id costs no read and gets the same 404 page as an unknown run, where the JSON
    // answer tells them apart as 400 and 404.
    const auto id = run_id(id_text);
    const auto detail = id ? reads_.run(*id) : std::nullopt;
    if (!detail)
        return plain_page_reply(404, MissionPage::not_found(id_text, locale));
    return plain_page_reply(200, MissionPage::run(*detail, locale));
}

HttpReply MissionRoutes::pulse(const QUrlQuery &query)
{
    const auto span = query_choice(query, "span", {"24h", "7d", "30d"}, 0);
    if (!span)
        throw HttpError(400, PageText::SpanError);
    // The choice's index is cast straight to PulseSpan, so the texts above must stay in the enum's
    // order.
    return json_reply(pulse_json(reads_.pulse(), PulseSpan(*span)));
}

} // namespace qvt
