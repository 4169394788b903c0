#pragma once
// Where the settings meet the database: main.ini's connection keys onto the connection's own
// settings, so that neither layer needs the other's words.
#include "db/connection.h"
#include "settings/settings.h"

namespace qvt {

// The database's host, user, password, encryption, and the name, port and socket the settings
// set; the rest of `database` (timeouts, and what the settings leave empty) is left as it is.
void apply_connection_settings(const Settings &settings, DbSettings &database);
// The days the pulse keeps a row a minute: [other] pulse_days, or 90 when it does not read.
int pulse_days(const Settings &settings);

} // namespace qvt
