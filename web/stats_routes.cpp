/*
 * Chooses the answer for each path and turns failures into replies. answer() checks the path
 * first, then the method, and only then reads figures, through the cache or the pilot routes. A
 * DbError from those becomes a 503, except in page() and status(), which catch it themselves and
 * still send the live part.
 */
#include "web/stats_routes.h"

#include "metrics/prometheus_text.h"
#include "web/health_check.h"
#include "web/leaderboard_section.h"
#include "web/stats_json.h"
#include "web/stats_page.h"

namespace {

HttpReply json(QByteArray body, int status = 200)
{
    // Opened by itself, an answer may load and run nothing.
    return {status,
            "application/json; charset=utf-8",
            std::move(body),
            {{"Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'"}}};
}

HttpReply error(int status, const char *message) { return json(error_json(message), status); }

// A count in 1..most, given once, in plain decimal digits; the fallback when absent. Nothing
// when malformed: the visitor is told so rather than served a guess.
std::optional<int> count_parameter(const QUrlQuery &query, const QString &key, int fallback, int most)
{
    // Decoded fully, so digits sent percent-encoded count as digits: %33%30 is read as 30.
    const QStringList values = query.allQueryItemValues(key, QUrl::FullyDecoded);
    if (values.isEmpty())
        return fallback;
    const QString &text = values.front();
    // Four characters at most, so toInt() below cannot overflow. Leading zeros pass: 0030 is 30.
    if (values.size() > 1 || text.isEmpty() || text.size() > 4)
        return std::nullopt;
    for (const QChar c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    const int value = text.toInt();
    if (value < 1 || value > most)
        return std::nullopt;
    return value;
}

} // namespace

// cache_ copies settings before pilot_routes_ moves them away. Members are built in the order the
// class declares them, so cache_ must stay declared ahead of pilot_routes_.
StatsRoutes::StatsRoutes(DbSettings settings, const LiveStatus &live, std::shared_ptr<const Metrics> metrics)
    : live_(live), metrics_(std::move(metrics)), cache_(settings), pilot_routes_(std::move(settings))
{
}

HttpReply StatsRoutes::answer(bool get, const QString &path, const QUrlQuery &query)
{
    // Without metrics both paths count as unknown and get 404, so metrics_ is not null wherever it
    // is dereferenced below.
    const bool watched = metrics_ && (path == "/metrics" || path == "/healthz");
    const bool known =
        watched || path == "/" || path == "/api/status" || path == "/api/days" || PilotRoutes::serves(path);
    if (!known)
        return error(404, "not found");
    // Reached for known paths only: a POST to an unknown one has already had its 404. A 405 must
    // name the allowed methods in Allow.
    if (!get) {
        HttpReply reply = error(405, "method not allowed");
        reply.headers.emplace_back("Allow", "GET, HEAD");
        return reply;
    }
    if (path == "/metrics")
        return metrics();
    if (path == "/healthz")
        return health_reply(*metrics_);
    try {
        if (path == "/")
            return page(query);
        if (path == "/api/status")
            return status();
        if (PilotRoutes::serves(path))
            return pilot_routes_.answer(path, query);
        // /api/days is the one known path left here; a path added to `known` needs its own branch
        // above, or it would be answered with days.
        return days(query);
    } catch (const DbError &) {
        return error(503, "database unavailable");
    }
}

HttpReply StatsRoutes::page(const QUrlQuery &query)
{
    PageData data;
    data.live = live_.snapshot();
    // The first read that throws ends the block: figures already fetched stay in data, and the
    // later ones stay empty.
    try {
        data.online = cache_.online();
        data.top = cache_.pilots(StatsPage::top_count);
        data.days = cache_.days(StatsPage::day_count);
        data.recent = cache_.recent();
        // A choice the page cannot read shows the default list rather than no page.
        const auto asked = PilotRoutes::list_ask(query);
        // Null when list_ask() returned something other than a list choice; the default
        // PilotListAsk is then used.
        const auto *ask = std::get_if<PilotListAsk>(&asked);
        data.leaderboard =
            leaderboard_section(ask ? *ask : PilotListAsk{}, pilot_routes_.leaderboard(ask ? *ask : PilotListAsk{}));
    } catch (const DbError &) {
        // The live part still holds: the page says what is missing instead of failing whole.
        data.database_ok = false;
    }
    HttpReply reply{200, "text/html; charset=utf-8", StatsPage::render(data), {}};
    reply.headers.emplace_back("Content-Security-Policy", StatsPage::security_policy());
    return reply;
}

HttpReply StatsRoutes::status()
{
    const LiveSnapshot live = live_.snapshot();
    try {
        const QList<PilotOnline> roster = cache_.online();
        // The JSON is rebuilt only when the roster differs from the last one. Both must change
        // together, or later answers would repeat an array that does not match roster_.
        if (roster != roster_) {
            roster_json_ = online_json(roster);
            roster_ = roster;
        }
        return json(status_json(live, roster_json_, true));
    } catch (const DbError &) {
        // Still a 200, with an empty roster and the database marked as away. roster_ and its JSON
        // are left alone for the next good read.
        return json(status_json(live, "[]", false));
    }
}

HttpReply StatsRoutes::days(const QUrlQuery &query)
{
    const auto days = count_parameter(query, "days", 30, StatsQueries::max_days);
    if (!days)
        return error(400, "days must be a whole number from 1 to 366");
    return json(days_json(cache_.days(*days)));
}

HttpReply StatsRoutes::metrics() const
{
    return {200, prometheus_content_type, prometheus_text(*metrics_, ProcessFigures::read_now(), SKYVEX_VERSION), {}};
}
