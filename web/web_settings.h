#pragma once
// Whether and where the statistics page listens, from main.ini's [web] section. A missing
// section, a missing port or port 0 leave it off; so does a value that cannot be read, which
// is reported rather than guessed at (an address guessed wrong could open the page to all).
#include "db/connection.h"
#include "settings/settings.h"
#include "web/page/page_options.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

namespace qvt {

struct WebSettings {
    bool enabled = false;
    QHostAddress address;
    quint16 port = 0;
    QList<QByteArray> host_names; // [web] host, lower case
    PageOptions page;             // [web] title and time_zone
    QString problem;              // for the event log; empty when [web] reads well

    // "address:port" as a visitor writes it (an IPv6 address in brackets).
    QString where(quint16 listening_port) const;
};

WebSettings read_web_settings(const Settings &settings);

// The page's own database account when [web] names one: the mirror's rights are not needed
// to read, and a page that leaks its account then leaks no right to write.
void apply_web_account(const Settings &settings, DbSettings &database);

} // namespace qvt
