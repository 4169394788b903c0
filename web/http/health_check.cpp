#include "web/http/health_check.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qvt {

namespace {

void add_refusal(QJsonArray &reasons, const char *what, const QString &reason)
{
    if (!reason.isEmpty())
        reasons.append(QString::fromUtf8(what) + reason);
}

} // namespace

HttpReply health_reply(const Metrics &metrics, const QString &page_refusal)
{
    const bool listening = metrics.listening();
    const bool up = metrics.database_up();
    const std::size_t held = metrics.held();
    const std::size_t limit = metrics.held_limit();
    const bool room = held < limit;
    const QString login = metrics.refusal(Metrics::Refusal::Login);
    QJsonArray reasons;
    if (!listening)
        reasons.append("the feed's port is not open");
    add_refusal(reasons, "the database refuses the program's login: ", login);
    add_refusal(reasons, "the database lacks tables or keys the program could not add: ",
                metrics.refusal(Metrics::Refusal::Schema));
    add_refusal(reasons, "the page's database account cannot read: ", page_refusal);
    if (!up && !room)
        reasons.append(QStringLiteral("the database is unreachable and the held events reached their limit (%1)")
                           .arg(qulonglong(limit)));
    const char *database = up ? "up" : !login.isEmpty() ? "refused" : room ? "waiting" : "down";
    QJsonObject body{
        {"status", reasons.isEmpty() ? "ok" : "fail"},
        {"feed_listening", listening},
        {"database", database},
        {"events_held", qint64(held)},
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
