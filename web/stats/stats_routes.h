#pragma once
// What each address of the statistics server answers:
//   GET /                      the page
//   GET /api/status            the live status and the pilots online
//   GET /api/pilots, /api/pilot, /pilot/<name>   the pilots (web/pilots/pilot_routes.h)
//   GET /api/missions, /api/mission, /api/pulse, /api/hours   the mission runs and the pilots
//                              online over time (web/pilots/mission_routes.h)
//   GET /api/days?days=N       flights and flight time per day (N 1..366, default 30)
//   GET /api/aircraft?period=P flights and flight time per aircraft (P today, 7d, 30d or all;
//                              default 30d)
//   GET /metrics               the program's figures for Prometheus (with metrics only)
//   GET /healthz               whether the feed and the database are served (with metrics only)
// HEAD wherever GET works; any other method 405, any other path 404, a bad parameter 400,
// a database that does not answer 503. Every error has a short JSON body. Every address but
// /metrics and /healthz answers in the visitor's language (web/http/page_language.h) and takes
// lang=ru|en; the figures kept behind them hold no text of either, so one kept read serves
// both.
#include "metrics/metrics.h"
#include "text/thread_check.h"
#include "web/http/http_routes.h"
#include "web/http/page_language.h"
#include "web/page/page_options.h"
#include "web/pilots/mission_routes.h"
#include "web/pilots/pilot_routes.h"
#include "web/reads/page_database_watch.h"
#include "web/stats/live_status.h"
#include "web/stats/stats_cache.h"

#include <QString>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>

namespace qvt {

class StatsRoutes : public HttpRoutes {
public:
    StatsRoutes(DbSettings settings, const LiveStatus &live, std::shared_ptr<const Metrics> metrics = {},
                PageOptions options = {});

    // `get` is false for any method but GET and HEAD. Throws ReadPending while a figure the
    // answer needs is read for the first time, when `may_wait`; otherwise that figure is missing
    // (a part of the page marked as not read, or 503).
    HttpReply answer(bool get, const QString &path, const QUrlQuery &query, const LanguageAsk &language = {},
                     bool may_wait = false) override;
    // 421 for a Host this server does not serve, in the visitor's language.
    HttpReply misdirected(const QUrlQuery &query, const LanguageAsk &language) const override;
    // Runs on a reads' thread after each read of either: where waiting answers are woken.
    void set_listener(const std::function<void()> &listener) override;
    // Where the page's failing reads are told, once per outage.
    void set_log(PageDatabaseWatch::Log log) { watch_.set_log(std::move(log)); }
    // Asks for the first reads of every figure / shows and of the all-time list, so that the
    // first visitor pays for no scan; `done` gets how long they took, on a reads' thread.
    void warm_up(std::function<void(qint64 ms)> done);

private:
    ThreadCheck thread_; // the server's: every answer is made there
    HttpReply localized(const QString &path, const QUrlQuery &query, const PageLocale &locale);
    HttpReply page(const QUrlQuery &query, const PageLocale &locale);
    HttpReply status();
    // The pilots online: from the feed when a station feeds the live status, else the table's.
    QList<PilotOnline> online(const LiveSnapshot &live);
    QList<PilotOnline> online_now(); // the same now; none when never read
    HttpReply days(const QUrlQuery &query);
    HttpReply aircraft(const QUrlQuery &query);
    HttpReply metrics() const;
    QString page_refusal() const; // why either reader is refused; empty when neither is

    const LiveStatus &live_;
    bool may_wait_ = false; // for the answer being made
    std::shared_ptr<const Metrics> metrics_;
    PageOptions options_;
    PageDatabaseWatch watch_; // before the readers: their threads tell it of each read
    StatsCache cache_;
    PilotRoutes pilot_routes_;
    MissionRoutes mission_routes_;
    // The roster last answered and its JSON: most status answers repeat it.
    QList<PilotOnline> roster_;
    QByteArray roster_json_ = "[]";
    Sides sides_;
    QList<OnlinePilot> feed_roster_; // the feed's roster last shown, and as the page gives it
    QList<PilotOnline> feed_online_;
};

} // namespace qvt
