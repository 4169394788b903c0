/*
 * Copies main.ini's connection keys into the database settings and reads the pulse's days, with a
 * fallback for values that do not fit.
 */
#include "station/connection_settings.h"

#include "text/delphi_int.h"

namespace qvt {

void apply_connection_settings(const Settings &settings, DbSettings &database)
{
    // These five are copied even when empty, unlike the name, port and socket below.
    database.host = settings.host;
    database.user = settings.user;
    database.password = settings.password;
    database.tls = settings.tls;
    database.tls_ca = settings.tls_ca;
    if (!settings.database.isEmpty())
        database.database = settings.database;
    // Text that is no number, 0 or 65536 leaves the earlier port in place.
    if (const auto port = parse_int(settings.db_port); port && *port > 0 && *port <= 65535)
        database.port = unsigned(*port);
    if (!settings.socket.isEmpty())
        database.unix_socket = settings.socket;
}

int pulse_days(const Settings &settings)
{
    const auto days = parse_int(settings.pulse_days);
    // Out of range gives 90, not the nearest limit: 0 becomes 90, not 1.
    return days && *days >= 1 && *days <= max_pulse_days ? int(*days) : 90;
}

} // namespace qvt
