#include "station/config_check.h"

#include "db/db_target.h"
#include "db/schema_check.h"
#include "feed/feed_listener.h"
#include "settings/settings_check.h"
#include "station/connection_settings.h"
#include "station/running_instance.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"
#include "text/printable.h"

#include <QFile>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvt {

namespace {

class Findings {
public:
    explicit Findings(std::FILE *out) : out_(out) {}
    void add(const CheckLine &line)
    {
        switch (line.kind) {
        case CheckLine::Kind::Ok: say(ru("ок: ") + line.text); break;
        case CheckLine::Kind::Warning: say(ru("ПРЕДУПРЕЖДЕНИЕ: ") + line.text); break;
        case CheckLine::Kind::Problem:
            ++problems_;
            say(ru("ОШИБКА: ") + line.text);
            break;
        }
    }
    void problem(const QByteArray &line) { add({CheckLine::Kind::Problem, line}); }
    void ok(const QByteArray &line) { add({CheckLine::Kind::Ok, line}); }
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

void check_feed_port(const Settings &settings, const QString &main_ini, Findings &findings)
{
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
        findings.ok(ru("порт ") + QByteArray::number(listener.port()) + ru(" для сервера игры свободен"));
    } catch (const ListenError &error) {
        findings.add(port_taken(quint16(*port), main_ini, ru("для сервера игры"), to_cp1251(error.reason())));
    }
}

void check_database(const DbSettings &database, Findings &findings)
{
    Connection connection(database);
    try {
        connection.open();
        const std::vector<Row> rows = connection.select("SELECT VERSION(), @@character_set_connection");
        const auto cell = [&](size_t i) { return rows.empty() || !rows[0][i] ? QByteArray("?") : *rows[0][i]; };
        findings.ok(ru("база данных ") + to_cp1251(describe_target(database)) + ru(": вход выполнен, сервер ") +
                    cell(0) + ru(", кодировка сеанса ") + cell(1));
        const QList<SchemaStep> missing = missing_schema(connection);
        for (const SchemaStep &step : missing)
            findings.problem(ru("в базе не хватает таблиц или ключей (их добавит запуск программы, если у "
                                "пользователя есть права): ") +
                             step.statement + ';');
        if (missing.isEmpty())
            findings.ok(ru("таблицы и ключи базы на месте"));
    } catch (const DbError &error) {
        findings.problem(to_cp1251(connect_failure_line(database, error)));
    }
}

// Root may read any key, but the password box trusts only a key of its own user's: run as root
// beside the service's key, the check would call that key damaged and log in without the
// password. Whose the key is says whom to run the check as. Empty: nothing to say.
QByteArray foreign_key_line(const StartupEnvironment &env)
{
    struct stat key {};
    if (::geteuid() != 0 || ::lstat(QFile::encodeName(env.password_key_path).constData(), &key) != 0 || key.st_uid == 0)
        return {};
    const passwd *owner = ::getpwuid(key.st_uid);
    const QByteArray user = owner ? QByteArray(owner->pw_name) : QByteArray::number(key.st_uid);
    QByteArray command = "runuser -u " + user + " -- qvt --check-config";
    if (!env.settings_file.isEmpty())
        command += " --config " + to_cp1251(env.settings_file);
    return ru("ключ пароля ") + to_cp1251(env.password_key_path) + ru(" принадлежит пользователю ") + user +
           ru(", а проверка запущена от root, которому программа этот ключ не доверяет; запустите ее от "
              "пользователя службы в этой же папке: ") +
           command;
}

void check_settings(const StartupEnvironment &env, const QString &path, const QList<UpperCheck> &upper_checks,
                    Findings &findings)
{
    if (const QByteArray foreign = foreign_key_line(env); !foreign.isEmpty()) {
        findings.problem(foreign);
        return;
    }
    const SettingsCheck check = read_checked_settings(path, PasswordBox(env.password_key_path));
    for (const QString &line : check.problems)
        findings.problem(to_cp1251(line));
    if (check.unreadable)
        return;
    const Settings &settings = check.settings;
    if (settings.password_unreadable)
        findings.problem(to_cp1251(unreadable_password_line(settings)));
    DbSettings database = env.database;
    apply_connection_settings(settings, database);
    if (settings.database_fault.isEmpty()) // otherwise reported with main.ini
        check_database(database, findings);
    check_feed_port(settings, path, findings);
    for (const UpperCheck &upper : upper_checks)
        for (const CheckLine &line : upper({settings, database, path}))
            findings.add(line);
}

} // namespace

CheckLine port_taken(quint16 port, const QString &main_ini, const QByteArray &what, const QByteArray &failure)
{
    const QByteArray named = ru("порт ") + QByteArray::number(port) + ' ' + what;
    if (const std::optional<qint64> pid = instance_on_port(port, main_ini))
        return {CheckLine::Kind::Ok,
                named + ru(" занят работающей qvt (pid ") + QByteArray::number(*pid) + ru(") с этим же main.ini")};
    return {CheckLine::Kind::Problem, named + ru(" не открывается: ") + failure};
}

int check_config(const StartupEnvironment &env, const QList<UpperCheck> &upper_checks, std::FILE *out)
{
    Findings findings(out);
    const QString path = main_ini_path(env);
    check_settings(env, path, upper_checks, findings);
    const QByteArray summary =
        findings.problems() == 0
            ? ru("Проверка ") + to_cp1251(path) + ru(": все в порядке")
            : ru("Проверка ") + to_cp1251(path) + ru(": найдено проблем: ") + QByteArray::number(findings.problems());
    const QByteArray shown = printable_line(summary) + '\n';
    std::fwrite(shown.constData(), 1, size_t(shown.size()), out);
    std::fflush(out);
    return findings.problems() == 0 ? 0 : 1;
}

} // namespace qvt
