#pragma once
// qvt --check-config: everything the run would meet, tried without starting. It reads
// main.ini and reports each problem, logs in to the database (its version and the session's
// character set), lists the tables and keys that are missing, and tries to take the feed's
// and the page's ports, then lets them go: a port a running qvt of this same main.ini holds is
// said to be so, and is no problem. The libraries above this one add their own checks (the
// page's account and rights, the notifications' addresses). Nothing is written: no table, no
// file.
#include "db/connection.h"
#include "station/startup_environment.h"

#include <QList>
#include <QString>
#include <cstdio>
#include <functional>

namespace qvt {

struct Settings;

// One finding. A warning is printed and leaves the exit code alone.
struct CheckLine {
    enum class Kind : std::uint8_t { Ok, Warning, Problem };
    Kind kind = Kind::Problem;
    QString text;
};

// What a check above this library is given: the settings read, the database as the run would
// connect to it, and where main.ini is (to know a running qvt of the same settings).
struct CheckInput {
    const Settings &settings;
    const DbSettings &database;
    const QString &main_ini;
};
using UpperCheck = std::function<QList<CheckLine>(const CheckInput &input)>;

// Writes one UTF-8 line per finding to `out` and a summary; returns the exit code: 0 when all
// is well (warnings allowed), 1 otherwise.
int check_config(const StartupEnvironment &env, const QList<UpperCheck> &upper_checks, std::FILE *out);

// The finding for a port that cannot be had: a running qvt of this main.ini holds it (an Ok
// line saying so), or the listener's own failure (a problem). `what` names the port's use.
CheckLine port_taken(quint16 port, const QString &main_ini, const QString &what, const QString &failure);

} // namespace qvt
