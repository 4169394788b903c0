#pragma once
// qvt --check-config: everything the start-up would meet, tried without starting. It reads
// main.ini and reports each problem, logs in to the database (its version and the session's
// character set), lists the tables and keys that are missing, and tries to take the feed's
// and the page's ports, then lets them go. Nothing is written: no table, no file.
#include "station/startup_environment.h"

#include <QByteArray>
#include <QList>
#include <cstdio>
#include <functional>

namespace qvt {

struct Settings;

// The page's own check (it lives in a library above this one): its lines, in Windows-1251,
// each a problem; none when the page is well set or off.
using WebCheck = std::function<QList<QByteArray>(const Settings &)>;

// Writes one UTF-8 line per finding to `out` and a summary; returns the exit code: 0 when all
// is well, 1 otherwise.
int check_config(const StartupEnvironment &env, const WebCheck &web_check, std::FILE *out);

} // namespace qvt
