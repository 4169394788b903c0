#pragma once
// Where a database connection goes, as a log line names it: user@host:port and the database,
// or the Unix socket for "localhost". The password is never part of it.
#include "db/connection.h"

#include <QString>

namespace qvt {

// E.g. "root@db.example.org:3306, база skyvex"; the settings' bytes are main.ini's, Windows-1251.
QString describe_target(const DbSettings &settings);
// The log line of a connection that failed: the target and the server's (or the library's)
// own words.
QString connect_failure_line(const DbSettings &settings, const DbError &error);

} // namespace qvt
