#pragma once
// The pilots' addresses of the statistics server:
//   GET /api/pilots    the leaderboard: period=today|7d|30d|all (all), sort=time|flights|last|name
//                      (time), order=asc|desc (desc, asc for names), search=part of a name,
//                      limit=1..1000 (50), offset=0..1000000 (0)
//   GET /api/pilot     one pilot: name=, page=1..10000 (1) of the latest flights
//   GET /pilot/<name>  the same as a page
// A name in an address is its Unicode text as UTF-8, percent-encoded (what encodeURIComponent
// gives); the stored Windows-1251 bytes map one to one onto it. A bad parameter gets 400, an
// unknown pilot 404.
#include "web/http/http_reply.h"
#include "web/page/page_locale.h"
#include "web/pilots/pilot_list.h"

#include <QUrlQuery>

namespace qvt {

class PilotRoutes {
public:
    explicit PilotRoutes(DbSettings settings, PageClock clock = {});

    static bool serves(const QString &path);
    // Throws HttpError for a bad parameter or an unknown pilot, DbError when the database fails. `online`: who is
    // online now, as the page shows them.
    HttpReply answer(const QString &path, const QUrlQuery &query, const PageLocale &locale,
                     const QList<PilotOnline> &online = {});

    // The leaderboard's choice read from a request; throws HttpError (400) saying what is wrong.
    static PilotListAsk list_ask(const QUrlQuery &query);
    PilotListPage leaderboard(const PilotListAsk &ask) { return list_.ask(ask); }
    void warm_up(std::function<void()> done) { list_.warm_up(std::move(done)); }
    // Runs on the list's reads' thread after each of its reads.
    void set_listener(std::function<void()> listener) { list_.set_listener(std::move(listener)); }
    DatabaseState database() const { return list_.database(); }

private:
    HttpReply pilots(const QUrlQuery &query);
    HttpReply pilot_json(const QUrlQuery &query, const QList<PilotOnline> &online);
    HttpReply pilot_page(const QString &name_text, const QUrlQuery &query, const PageLocale &locale,
                         const QList<PilotOnline> &online);
    // His detail with whether he is online now.
    std::optional<PilotDetail> detail(const QByteArray &name, int page, const QList<PilotOnline> &online);

    PilotList list_;
};

} // namespace qvt
