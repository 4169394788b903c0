#pragma once
// Whether and where the statistics page listens, from main.ini's [web] section. A missing
// section, a missing port or port 0 leave it off; so does a value that cannot be read, which
// is reported rather than guessed at (an address guessed wrong could open the page to all).
#include "db/connection.h"
#include "settings/settings.h"
#include "station/config_check.h"
#include "web/page/page_options.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>

namespace qvt {

struct WebSetup {
    bool enabled = false;
    QHostAddress address;
    quint16 port = 0;
    QList<QByteArray> host_names; // [web] host, lower case
    PageOptions page;             // [web] title and time_zone
    QByteArray problem;           // Windows-1251, for the event log; empty when [web] reads well
};

WebSetup web_setup(const Settings &settings);

// The page's own database account when [web] names one: the mirror's rights are not needed
// to read, and a page that leaks its account then leaks no right to write.
void apply_web_account(const Settings &settings, DbSettings &database);

// qvt --check-config's look at the page, when it is on: the problem reading [web], its port
// (tried and let go at once, or held by a running qvt of the same main.ini), and its database
// login as the page makes it ([web] user, or the mirror's) with the right to read each of its
// tables.
QList<CheckLine> check_web(const CheckInput &input);

class StatsServer;
// Starts (or leaves off) the page as [web] asks, on the calling thread's behalf; returns the
// event log's lines: none when the page is off and nothing is wrong.
QList<QByteArray> start_web(StatsServer &server, const WebSetup &setup);
// The event log's line for a page that main.ini leaves off.
QByteArray web_off_line();

} // namespace qvt
