/*
 * Goes in one pass from settings to exit code: main.ini is read and checked, its connection
 * settings are laid over the environment's, and one connection carries the recount, with each
 * outcome written as a line.
 */
#include "station/totals_recount.h"

#include "db/db_target.h"
#include "db/pilot_totals.h"
#include "settings/settings_check.h"
#include "station/connection_settings.h"
#include "station/headless_runner.h"
#include "station/output_line.h"
#include "text/cp1251.h"

namespace qvt {

using namespace Qt::StringLiterals;

int recount_totals(const StartupEnvironment &env, std::FILE *out, std::FILE *err)
{
    const SettingsCheck check = read_checked_settings(main_ini_path(env), PasswordBox(env.password_key_path));
    // Problems other than these three kinds do not stop the run, and none of them is printed.
    if (check.unreadable || !check.settings.database_fault.isEmpty() || check.settings.password_unreadable) {
        for (const QString &line : check.problems)
            write_output_line(err, line);
        if (check.settings.password_unreadable)
            write_output_line(err, unreadable_password_line(check.settings));
        return 1;
    }
    DbSettings database = env.database;
    // Applied before the timeout is set, so nothing written here can replace the 3600 seconds.
    apply_connection_settings(check.settings, database);
    // Summing a million flights outlasts the usual bound on an answer.
    database.read_timeout_s = 3600;
    Connection connection(database);
    // Opening is inside the try as well: a refused login and a failed sum both end in exit code 1.
    try {
        connection.open();
        const std::int64_t changed = pilot_totals::recount_everything(connection);
        write_output_line(out,
                          u"Итоги пилотов пересчитаны: изменилось пилотов: "_s + QString::number(qlonglong(changed)));
        return 0;
    } catch (const DbError &error) {
        write_output_line(err, u"Итоги пилотов не пересчитаны: "_s + connect_failure_line(database, error));
        return 1;
    }
}

} // namespace qvt
