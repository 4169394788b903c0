#pragma once
// The mission runs' and the pulse's addresses of the statistics server:
//   GET /api/missions        the latest runs, newest first
//   GET /api/mission?id=N    one run and its closed flights (N 1..9999999)
//   GET /api/pulse?span=S    pilots online over the last 24h, 7d or 30d (default 24h): the peak
//                            and the average of each stretch, and the peak of each of 30 days
//   GET /api/hours           average pilots online by weekday and hour over 30 days
//   GET /missions            the latest runs as a page
//   GET /mission/<id>        one run as a page: who flew it, on which side, in what, how long
// A bad parameter gets 400, an unknown run 404.
#include "web/http/http_reply.h"
#include "web/page/page_locale.h"
#include "web/pilots/mission_reads.h"

#include <QUrlQuery>

namespace qvt {

class MissionRoutes {
public:
    explicit MissionRoutes(DbSettings settings, PageClock clock = {});

    static bool serves(const QString &path);
    // Throws HttpError for a bad parameter or an unknown run, ReadPending or DbError as MissionReads.
    HttpReply answer(const QString &path, const QUrlQuery &query, const PageLocale &locale);

    MissionReads &reads() { return reads_; }
    DatabaseState database() const { return reads_.database(); }

private:
    HttpReply mission(const QUrlQuery &query);
    HttpReply pulse(const QUrlQuery &query);
    HttpReply run_page(const QString &id_text, const PageLocale &locale);

    MissionReads reads_;
};

} // namespace qvt
