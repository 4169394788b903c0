/*
 * Tries out a start-up step by step and prints what each step finds: the key's owner, main.ini,
 * the database, the feed's port, then the checks the caller hands in. The steps report through one
 * Findings object, whose count of problems alone decides the summary and the exit code. A key of
 * another user or an unreadable main.ini ends the checks early, since the later ones need the
 * settings. The database check and the caller's checks share one copy of the database settings,
 * with main.ini laid over the environment's values.
 */
#include "station/config_check.h"

#include "db/db_target.h"
#include "db/schema_check.h"
#include "feed/feed_listener.h"
#include "settings/settings_check.h"
#include "station/connection_settings.h"
#include "station/output_line.h"
#include "station/running_instance.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"

#include <QFile>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

// Prints a finding the moment it is added, so the lines before a step that waits long are already
// out.
class Findings {
public:
    explicit Findings(std::FILE *out) : out_(out) {}
    void add(const CheckLine &line)
    {
        switch (line.kind) {
        case CheckLine::Kind::Ok: say(u"ок: "_s + line.text); break;
        case CheckLine::Kind::Warning: say(u"ПРЕДУПРЕЖДЕНИЕ: "_s + line.text); break;
        case CheckLine::Kind::Problem:
            // Only this kind is counted: two warnings and one problem make 1, two warnings alone
            // make 0 and leave the exit code at 0.
            ++problems_;
            say(u"ОШИБКА: "_s + line.text);
            break;
        }
    }
    void problem(const QString &line) { add({CheckLine::Kind::Problem, line}); }
    void ok(const QString &line) { add({CheckLine::Kind::Ok, line}); }
    int problems() const { return problems_; }

private:
    void say(const QString &line) { write_output_line(out_, line); }
    std::FILE *out_;
    int problems_ = 0;
};

void check_feed_port(const Settings &settings, const QString &main_ini, Findings &findings)
{
    try {
        // Parsed into a temporary for the exception alone; a bad entry is reported and the port is
        // still tried.
        PeerAllowList().parse(settings.allow);
    } catch (const AllowListError &error) {
        findings.problem(u"ошибка в списке allow раздела [connection]: "_s + from_cp1251(error.entry()));
    }
    const auto port = parse_int(settings.port);
    // The range is checked before the port is narrowed to quint16 below, where 65536 would turn
    // into 0.
    if (!port || *port < 0 || *port > 65535) {
        findings.problem(u"port раздела [connection] не годится: "_s + from_cp1251(settings.port) +
                         u" (нужно число от 0 до 65535)"_s);
        return;
    }
    // Local to this function, so the port is held no longer than the check.
    FeedListener listener;
    try {
        listener.open(*port);
        findings.ok(u"порт "_s + QString::number(listener.port()) + u" для сервера игры свободен"_s);
    } catch (const ListenError &error) {
        // A failed open is not yet a problem: port_taken makes it an Ok line when a qvt of the
        // same main.ini holds the port.
        findings.add(port_taken(quint16(*port), main_ini, u"для сервера игры"_s, error.reason()));
    }
}

// Login, version query and schema comparison share one try, so the first DbError ends the check
// with one problem line; an ok line already printed stays.
void check_database(const DbSettings &database, Findings &findings)
{
    Connection connection(database);
    try {
        connection.open();
        const std::vector<Row> rows = connection.select("SELECT VERSION(), @@character_set_connection");
        // No row, or a NULL column, is shown as "?" and not dereferenced.
        const auto cell = [&](size_t i) { return rows.empty() || !rows[0][i] ? QByteArray("?") : *rows[0][i]; };
        findings.ok(u"база данных "_s + describe_target(database) + u": вход выполнен, сервер "_s +
                    from_cp1251(cell(0)) + u", кодировка сеанса "_s + from_cp1251(cell(1)));
        const QList<SchemaStep> missing = missing_schema(connection);
        for (const SchemaStep &step : missing)
            findings.problem(u"в базе не хватает таблиц или ключей (их добавит запуск программы, если у "
                             "пользователя есть права): "_s +
                             from_cp1251(step.statement) + u';');
        if (missing.isEmpty())
            findings.ok(u"таблицы и ключи базы на месте"_s);
    } catch (const DbError &error) {
        findings.problem(connect_failure_line(database, error));
    }
}

// Root may read any key, but the password box trusts only a key of its own user's: run as root
// beside the service's key, the check would call that key damaged and log in without the
// password. Whose the key is says whom to run the check as. Empty: nothing to say.
QString foreign_key_line(const StartupEnvironment &env)
{
    struct stat key {};
    // A key that does not exist makes lstat fail and, like a key root owns, leaves nothing to say.
    if (::geteuid() != 0 || ::lstat(QFile::encodeName(env.password_key_path).constData(), &key) != 0 || key.st_uid == 0)
        return {};
    // Null for a uid that has no account; the bare number is shown then.
    const passwd *owner = ::getpwuid(key.st_uid);
    const QString user = owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(key.st_uid);
    QString command = u"runuser -u "_s + user + u" -- qvt --check-config"_s;
    if (!env.settings_file.isEmpty())
        command += u" --config "_s + env.settings_file;
    return u"ключ пароля "_s + env.password_key_path + u" принадлежит пользователю "_s + user +
           u", а проверка запущена от root, которому программа этот ключ не доверяет; запустите ее от "
           "пользователя службы в этой же папке: "_s +
           command;
}

void check_settings(const StartupEnvironment &env, const QString &path, const QList<UpperCheck> &upper_checks,
                    Findings &findings)
{
    // Has to come before main.ini is read, because that opens the password with this key.
    if (const QString foreign = foreign_key_line(env); !foreign.isEmpty()) {
        findings.problem(foreign);
        return;
    }
    const SettingsCheck check = read_checked_settings(path, PasswordBox(env.password_key_path));
    for (const QString &line : check.problems)
        findings.problem(line);
    // The problems just printed say why. Problems in a main.ini that could be read do not stop
    // here: the later checks go on with what was read.
    if (check.unreadable)
        return;
    const Settings &settings = check.settings;
    if (settings.password_unreadable)
        findings.problem(unreadable_password_line(settings));
    // A copy, as env is const; what main.ini leaves empty among name, port and socket keeps the
    // environment's value.
    DbSettings database = env.database;
    apply_connection_settings(settings, database);
    if (settings.database_fault.isEmpty()) // otherwise reported with main.ini
        check_database(database, findings);
    check_feed_port(settings, path, findings);
    // These run even when the login failed or was skipped, so they cannot count on a working
    // database. CheckInput holds only references, so a check must not keep it after it returns.
    for (const UpperCheck &upper : upper_checks)
        for (const CheckLine &line : upper({settings, database, path}))
            findings.add(line);
}

} // namespace

// The pid is looked up by port and main.ini together, so a port held by another program, or by a
// qvt of another main.ini, gives the problem line with the listener's failure.
CheckLine port_taken(quint16 port, const QString &main_ini, const QString &what, const QString &failure)
{
    const QString named = u"порт "_s + QString::number(port) + u' ' + what;
    if (const std::optional<qint64> pid = instance_on_port(port, main_ini))
        return {CheckLine::Kind::Ok,
                named + u" занят работающей qvt (pid "_s + QString::number(*pid) + u") с этим же main.ini"_s};
    return {CheckLine::Kind::Problem, named + u" не открывается: "_s + failure};
}

int check_config(const StartupEnvironment &env, const QList<UpperCheck> &upper_checks, std::FILE *out)
{
    Findings findings(out);
    const QString path = main_ini_path(env);
    check_settings(env, path, upper_checks, findings);
    // Printed after an early return of check_settings too, so the output ends with a verdict on
    // the path that was checked.
    write_output_line(out, findings.problems() == 0 ? u"Проверка "_s + path + u": все в порядке"_s
                                                    : u"Проверка "_s + path + u": найдено проблем: "_s +
                                                          QString::number(findings.problems()));
    return findings.problems() == 0 ? 0 : 1;
}

} // namespace qvt
