#include "web/stats/stats_routes.h"

#include "web/http/query_reply.h"

#include "text/cp1251.h"

#include "metrics/prometheus_text.h"
#include "web/http/health_check.h"
#include "web/stats/leaderboard_section.h"
#include "web/stats/pulse_section.h"
#include "web/stats/stats_json.h"
#include "web/stats/stats_page.h"

#include <QElapsedTimer>
#include <atomic>

namespace qvt {

using namespace Qt::StringLiterals;

StatsRoutes::StatsRoutes(DbSettings settings, const LiveStatus &live, std::shared_ptr<const Metrics> metrics,
                         PageOptions options)
    : live_(live), metrics_(std::move(metrics)), options_(std::move(options)), watch_(settings),
      cache_(settings, options_.clock), pilot_routes_(settings, options_.clock),
      mission_routes_(std::move(settings), options_.clock)
{
}

void StatsRoutes::set_listener(const std::function<void()> &listener)
{
    cache_.set_listener([this, listener] {
        watch_.note(cache_.database());
        if (listener)
            listener();
    });
    pilot_routes_.set_listener([this, listener] {
        watch_.note(pilot_routes_.database());
        if (listener)
            listener();
    });
    mission_routes_.reads().set_listener([this, listener] {
        watch_.note(mission_routes_.database());
        if (listener)
            listener();
    });
}

QString StatsRoutes::page_refusal() const
{
    // Each reader keeps the state of its last read; a refusal lasts until one of its reads
    // succeeds, which a visit to the page asks for.
    for (const DatabaseState &state : {cache_.database(), pilot_routes_.database(), mission_routes_.database()})
        if (QString refusal = PageDatabaseWatch::refusal(state); !refusal.isEmpty())
            return refusal;
    return {};
}

HttpReply StatsRoutes::answer(bool get, const QString &path, const QUrlQuery &query, const LanguageAsk &language,
                              bool may_wait)
{
    thread_.check("StatsRoutes::answer");
    may_wait_ = may_wait;
    if (get && metrics_ && path == "/metrics")
        return metrics();
    if (get && metrics_ && path == "/healthz")
        return health_reply(*metrics_, page_refusal());
    const LanguageChoice choice = choose_language(query, language, options_.language);
    const PageLocale locale(choice.language);
    const bool known = (metrics_ && (path == "/metrics" || path == "/healthz")) || path == "/" ||
                       path == "/api/status" || path == "/api/days" || path == "/api/aircraft" ||
                       PilotRoutes::serves(path) || MissionRoutes::serves(path);
    HttpReply reply;
    // The one place a request's error is answered: whatever a route or a parameter refuses.
    try {
        if (!known)
            throw HttpError(404, PageText::NotFoundError);
        if (!get)
            throw HttpError(405, PageText::MethodError);
        if (choice.bad)
            throw HttpError(400, PageText::LangError);
        reply = localized(path, query, locale);
    } catch (const HttpError &error) {
        reply = json_error(error, locale);
    }
    if (known && !get)
        reply.headers.emplace_back("Allow", "GET, HEAD");
    // What a shared cache must tell apart, were it to keep an answer despite no-store.
    reply.headers.emplace_back("Vary", "Accept-Language, Cookie");
    if (choice.remember)
        reply.headers.emplace_back("Set-Cookie", language_cookie(*choice.remember));
    return reply;
}

HttpReply StatsRoutes::misdirected(const QUrlQuery &query, const LanguageAsk &language) const
{
    thread_.check("StatsRoutes::misdirected");
    const PageLocale locale(choose_language(query, language, options_.language).language);
    return {421, "application/json; charset=utf-8", error_json(locale.text(PageText::HostError)), {}};
}

HttpReply StatsRoutes::localized(const QString &path, const QUrlQuery &query, const PageLocale &locale)
{
    try {
        if (path == "/")
            return page(query, locale);
        if (path == "/api/status")
            return status();
        if (PilotRoutes::serves(path))
            return pilot_routes_.answer(path, query, locale, online_now());
        if (MissionRoutes::serves(path))
            return mission_routes_.answer(path, query, locale);
        if (path == "/api/aircraft")
            return aircraft(query);
        return days(query);
    } catch (const DbError &) {
        throw HttpError(503, PageText::DatabaseError);
    } catch (const ReadPending &) {
        if (may_wait_)
            throw;
        throw HttpError(503, PageText::DatabaseError);
    }
}

void StatsRoutes::warm_up(std::function<void(qint64 ms)> done)
{
    // Three threads read: the last of them to finish tells.
    struct Progress {
        std::atomic<int> left = 3;
        QElapsedTimer took;
        std::function<void(qint64)> done;
    };
    auto progress = std::make_shared<Progress>();
    progress->took.start();
    progress->done = std::move(done);
    const auto one_done = [progress] {
        if (--progress->left == 0 && progress->done)
            progress->done(progress->took.elapsed());
    };
    cache_.warm_up(one_done);
    pilot_routes_.warm_up(one_done);
    mission_routes_.reads().warm_up(one_done);
}

namespace {

// One figure of the page: what is kept, or marked as never read. A figure being read holds the
// answer while it may wait.
template <typename T, typename Read> void read_figure(Read read, T &into, bool &known, bool may_wait)
{
    try {
        into = read();
    } catch (const DbError &) {
        known = false;
    } catch (const ReadPending &) {
        if (may_wait)
            throw;
        known = false;
    }
}

} // namespace

HttpReply StatsRoutes::page(const QUrlQuery &query, const PageLocale &locale)
{
    // The live part always holds, and each figure is its last good value: the page says what is
    // missing or old instead of failing whole.
    PageData data;
    const PageClock &clock = options_.clock;
    data.live = live_.snapshot();
    read_figure([this, &data] { return online(data.live); }, data.online, data.has_online, may_wait_);
    read_figure([this] { return cache_.pilots(StatsPage::top_count); }, data.top, data.has_top, may_wait_);
    read_figure([this] { return cache_.days(StatsPage::day_count); }, data.days, data.has_days, may_wait_);
    read_figure([this] { return cache_.recent(); }, data.recent, data.has_recent, may_wait_);
    read_figure([this] { return cache_.aircraft(StatsPeriod::Month); }, data.aircraft, data.has_aircraft, may_wait_);
    read_figure([this] { return cache_.sides(); }, data.side_totals, data.has_side_totals, may_wait_);
    bool has_pulse = true;
    PulseFigures pulse;
    read_figure([this] { return mission_routes_.reads().pulse(); }, pulse, has_pulse, may_wait_);
    data.pulse = pulse_section(has_pulse ? &pulse : nullptr, locale);
    const DatabaseState database = cache_.database();
    data.database_ok = database.ok;
    data.database_since = database.ok ? QByteArray() : clock.iso(database.since);
    data.sides = count_sides(data.online);
    data.title = options_.title;
    data.zone = clock.label();
    data.now = clock.now_iso();
    data.online_since = data.live.online ? clock.iso(data.live.online_since) : QByteArray();
    // A choice the page cannot read shows the default list rather than no page: the one
    // refusal that is not answered as an error.
    PilotListAsk chosen;
    try {
        chosen = PilotRoutes::list_ask(query);
    } catch (const HttpError &) {
    }
    read_figure([&] { return leaderboard_section(chosen, pilot_routes_.leaderboard(chosen), locale); },
                data.leaderboard, data.has_leaderboard, may_wait_);
    QUrlQuery own = query;
    own.removeAllQueryItems("lang");
    data.address = own.isEmpty() ? u"/"_s : u"/?"_s + own.toString(QUrl::FullyEncoded);
    HttpReply reply{200, "text/html; charset=utf-8", StatsPage::render(data, locale), {}};
    reply.headers.emplace_back("Content-Security-Policy", StatsPage::security_policy());
    return reply;
}

QList<PilotOnline> StatsRoutes::online_now()
{
    // A pilot's page shows him online from the roster as the summary does; a roster that could
    // not be read leaves him not shown online rather than the page failing.
    try {
        return online(live_.snapshot());
    } catch (const DbError &) {
    } catch (const ReadPending &) {
        if (may_wait_)
            throw;
    }
    return {};
}

QList<PilotOnline> StatsRoutes::online(const LiveSnapshot &live)
{
    if (!live.roster)
        return cache_.online();
    // Who the feed says is online, shown at once however far behind the database is.
    if (*live.roster != feed_roster_) {
        feed_roster_ = *live.roster;
        feed_online_.clear();
        for (const OnlinePilot &pilot :
             feed_roster_.first(std::min<qsizetype>(feed_roster_.size(), StatsQueries::max_online)))
            feed_online_.append({pilot.name, pilot.coalition, pilot.aircraft,
                                 options_.clock.iso(QDateTime::fromMSecsSinceEpoch(pilot.since_ms, Qt::UTC))});
    }
    return feed_online_;
}

HttpReply StatsRoutes::status()
{
    const LiveSnapshot live = live_.snapshot();
    QByteArray roster = "[]";
    Sides sides;
    try {
        const QList<PilotOnline> online = this->online(live);
        if (online != roster_) {
            roster_json_ = online_json(online);
            sides_ = count_sides(online);
            roster_ = online;
        }
        roster = roster_json_;
        sides = sides_;
    } catch (const DbError &) {
        // Never read: no pilots known, and the state below says why.
    } catch (const ReadPending &) {
        if (may_wait_)
            throw;
    }
    return json_reply(status_json(live, roster, sides, cache_.database(), options_.clock));
}

HttpReply StatsRoutes::days(const QUrlQuery &query)
{
    const auto days = query_number(query, "days", 30, 1, StatsQueries::max_days);
    if (!days)
        throw HttpError(400, PageText::DaysError);
    return json_reply(days_json(cache_.days(*days)));
}

HttpReply StatsRoutes::aircraft(const QUrlQuery &query)
{
    const auto period = query_period(query, StatsPeriod::Month);
    if (!period)
        throw HttpError(400, PageText::PeriodError);
    return json_reply(aircraft_json(cache_.aircraft(*period)));
}

HttpReply StatsRoutes::metrics() const
{
    return {200, prometheus_content_type, prometheus_text(*metrics_, ProcessFigures::read_now(), SKYVEX_VERSION), {}};
}

} // namespace qvt
