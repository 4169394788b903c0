#pragma once
// Whether and where notifications go, from main.ini's [notify] section. A value that cannot be
// read turns them off and says why, without ever showing the address: it holds the webhook's
// secret.
#include "notify/notice.h"
#include "settings/settings.h"
#include "station/config_check.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace qvt {

struct NotifySetup {
    enum class Format : std::uint8_t { Discord, Slack, Json };
    enum Event : unsigned { Server = 1, Mission = 2, Join = 4, Leave = 8, Database = 16 };

    bool enabled = false;
    QUrl url;
    // The operator's events (Notice::for_admin) go here when it is set, the players' to url.
    QUrl admin_url;
    Format format = Format::Discord;
    unsigned events = Server | Mission | Database;
    QString server;                   // the name each message begins with
    QList<QSslCertificate> authority; // beside the system's, for a private endpoint
    QList<QString> problems;          // log lines; empty when [notify] reads well
    QList<QString> warnings;          // what works but had better not (http://), without a heading of its own

    bool wants(Notice::Kind kind) const;
    // host[:port] of the webhook: all of its address a log line may show.
    QString where() const;
    // The same setup sending to admin_url, for the operator's notifier.
    NotifySetup for_admin() const;
};

// The server's name when [notify] name and [web] title are both empty.
QString default_server_name();

NotifySetup notify_setup(const Settings &settings);

// qvt --check-config's look at [notify]: each problem and warning of notify_setup, and where
// the notices go when all is well.
QList<CheckLine> check_notify(const CheckInput &input);

} // namespace qvt
