/*
 * Answers the JSON requests about mission runs and pilots online: serves tells whether a path
 * belongs here, and answer pairs it with a database read and a JSON writer. Query arguments are
 * checked before the database is read, so a refused one costs no read.
 */
#include "web/mission_routes.h"

#include "web/mission_json.h"
#include "web/query_reply.h"


namespace qvt {

namespace {

// The most query_number reads: ids beyond it are years of runs away.
constexpr int max_id = 9999999;

} // namespace

MissionRoutes::MissionRoutes(DbSettings settings, PageClock clock) : reads_(std::move(settings), std::move(clock)) {}

bool MissionRoutes::serves(const QString &path)
{
    return path == "/api/missions" || path == "/api/mission" || path == "/api/pulse" || path == "/api/hours";
}

HttpReply MissionRoutes::answer(const QString &path, const QUrlQuery &query, const PageLocale &locale)
{
    if (path == "/api/missions")
        return json_reply(missions_json(reads_.runs()));
    if (path == "/api/mission")
        return mission(query, locale);
    if (path == "/api/pulse")
        return pulse(query, locale);
    // Reached by elimination: a path added to serves needs its own branch above, or it would be
    // answered with the hours.
    return json_reply(hours_json(reads_.pulse()));
}

HttpReply MissionRoutes::mission(const QUrlQuery &query, const PageLocale &locale)
{
    const auto id = query_number(query, "id", 0, 1, max_id);
    if (!id || *id == 0)
        return json_error(400, PageText::IdError, locale);
    const auto detail = reads_.run(*id);
    if (!detail)
        return json_error(404, PageText::NoMissionError, locale);
    return json_reply(mission_json(*detail));
}

HttpReply MissionRoutes::pulse(const QUrlQuery &query, const PageLocale &locale)
{
    // The words stand in PulseSpan's order because the index found is cast to it: "7d", at index
    // 1, becomes PulseSpan::Week.
    const auto span = query_choice(query, "span", {"24h", "7d", "30d"}, 0);
    if (!span)
        return json_error(400, PageText::SpanError, locale);
    return json_reply(pulse_json(reads_.pulse(), PulseSpan(*span)));
}

} // namespace qvt
