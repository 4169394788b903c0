/*
 * Tries out the settings and prints a line for each finding, then a summary. check_config reads
 * main.ini through read_checked_settings and passes the result to check_database, check_feed_port
 * and the optional web_check. They share one Findings, which writes lines as they come and counts
 * the problems; that count decides the summary and the exit code. A problem found by one check
 * does not hold back the next, but an unreadable file skips them all.
 */
#include "station/config_check.h"

#include "db/db_target.h"
#include "db/schema_check.h"
#include "feed/feed_listener.h"
#include "settings/settings_check.h"
#include "station/connection_settings.h"
#include "station/headless_runner.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"
#include "text/printable.h"

namespace qvt {

namespace {

class Findings {
public:
    explicit Findings(std::FILE *out) : out_(out) {}
    // Counting together with printing keeps the exit code in step with the lines shown.
    void problem(const QByteArray &line)
    {
        ++problems_;
        say(ru("ОШИБКА: ") + line);
    }
    void ok(const QByteArray &line) { say(ru("ок: ") + line); }
    int problems() const { return problems_; }

private:
    void say(const QByteArray &line)
    {
        const QByteArray shown = printable_line(line) + '\n';
        std::fwrite(shown.constData(), 1, size_t(shown.size()), out_);
    }
    std::FILE *out_;
    int problems_ = 0;
};

void check_feed_port(const Settings &settings, Findings &findings)
{
    // The list is parsed only for its errors and then dropped; a bad entry does not stop the port
    // check.
    try {
        PeerAllowList().parse(settings.allow);
    } catch (const AllowListError &error) {
        findings.problem(ru("ошибка в списке allow раздела [connection]: ") + error.entry());
    }
    const auto port = parse_int(settings.port);
    if (!port || *port < 0 || *port > 65535) {
        findings.problem(ru("port раздела [connection] не годится: ") + settings.port +
                         ru(" (нужно число от 0 до 65535)"));
        return;
    }
    FeedListener listener;
    try {
        listener.open(*port);
        // With port 0 the system picks a port, so the listener is asked which one it got.
        findings.ok(ru("порт ") + QByteArray::number(listener.port()) + ru(" для сервера игры свободен"));
    } catch (const ListenError &error) {
        findings.problem(ru("порт ") + settings.port + ru(" для сервера игры не открывается: ") +
                         to_cp1251(error.reason()));
    }
}

void check_database(const StartupEnvironment &env, const Settings &settings, Findings &findings)
{
    if (!settings.database_fault.isEmpty())
        return; // reported with main.ini
    // A copy, so that laying main.ini's keys over it leaves env as it was.
    DbSettings database = env.database;
    apply_connection_settings(settings, database);
    Connection connection(database);
    try {
        connection.open();
        const std::vector<Row> rows = connection.select("SELECT VERSION(), @@character_set_connection");
        // An empty result or a NULL shows as "?", where reading the value would go wrong.
        const auto cell = [&](size_t i) { return rows.empty() || !rows[0][i] ? QByteArray("?") : *rows[0][i]; };
        findings.ok(ru("база данных ") + describe_target(database) + ru(": вход выполнен, сервер ") + cell(0) +
                    ru(", кодировка сеанса ") + cell(1));
        const QList<SchemaStep> missing = missing_schema(connection);
        for (const SchemaStep &step : missing)
            findings.problem(ru("в базе не хватает таблиц или ключей (их добавит запуск программы, если у "
                                "пользователя есть права): ") +
                             step.statement + ';');
        if (missing.isEmpty())
            findings.ok(ru("таблицы и ключи базы на месте"));
    } catch (const DbError &error) {
        findings.problem(connect_failure_line(database, error));
    }
}

} // namespace

int check_config(const StartupEnvironment &env, const WebCheck &web_check, std::FILE *out)
{
    Findings findings(out);
    const QString path = main_ini_path(env);
    const SettingsCheck check = read_checked_settings(path, PasswordBox(env.password_key_path));
    for (const QByteArray &line : check.problems)
        findings.problem(line);
    // After a failed read the settings are only defaults, and trying them would say nothing about
    // the user's own.
    if (!check.unreadable) {
        const Settings &settings = check.settings;
        // read_values sets this flag without adding a problem, so the line is made here.
        if (settings.password_unreadable)
            findings.problem(unreadable_password_line(settings));
        check_database(env, settings, findings);
        check_feed_port(settings, findings);
        // Calling an empty std::function would throw, hence the test.
        if (web_check)
            for (const QByteArray &line : web_check(settings))
                findings.problem(line);
    }
    const QByteArray summary =
        findings.problems() == 0
            ? ru("Проверка ") + to_cp1251(path) + ru(": все в порядке")
            : ru("Проверка ") + to_cp1251(path) + ru(": найдено проблем: ") + QByteArray::number(findings.problems());
    // Written directly, since Findings would add a prefix, and its problem method would count the
    // summary too.
    const QByteArray shown = printable_line(summary) + '\n';
    std::fwrite(shown.constData(), 1, size_t(shown.size()), out);
    std::fflush(out);
    return findings.problems() == 0 ? 0 : 1;
}

} // namespace qvt
