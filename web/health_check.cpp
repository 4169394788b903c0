/*
 * Derives a status code and a small JSON body from a few metrics, where a reason in the list is
 * what turns 200 into 503.
 */
#include "web/health_check.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qvt {

HttpReply health_reply(const Metrics &metrics)
{
    const bool listening = metrics.listening();
    const bool up = metrics.database_up();
    const std::size_t held = metrics.held();
    const std::size_t limit = metrics.held_limit();
    const bool room = held < limit;
    QJsonArray reasons;
    if (!listening)
        reasons.append("the feed's port is not open");
    // A lost database fails the check only once no room is left. With a limit of 100, 99 held
    // events give "waiting" and 200; 100 give "down" and 503.
    if (!up && !room)
        reasons.append(QStringLiteral("the database is unreachable and the held events reached their limit (%1)")
                           .arg(qulonglong(limit)));
    QJsonObject body{
        {"status", reasons.isEmpty() ? "ok" : "fail"},       {"feed_listening", listening},
        {"database", up ? "up" : room ? "waiting" : "down"}, {"events_held", qint64(held)},
        {"backlog_events", qint64(metrics.backlog())},
    };
    if (!reasons.isEmpty())
        body.insert("reasons", reasons);
    return {reasons.isEmpty() ? 200 : 503,
            "application/json; charset=utf-8",
            QJsonDocument(body).toJson(QJsonDocument::Compact),
            {}};
}

} // namespace qvt
