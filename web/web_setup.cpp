/*
 * Takes the statistics page from main.ini's text to either a running server or a list of check
 * lines. web_setup() parses [web] into a WebSetup, and both its users branch on it the same way: a
 * problem is reported, a page that is off says nothing, and only an enabled one goes on, in
 * check_web() to try the port and the tables, in start_web() to start the server. Text is put
 * together as Windows-1251 bytes, and the check converts it to QString for its lines.
 */
#include "web/web_setup.h"

#include "db/connection.h"
#include "db/db_target.h"
#include "settings/language_setting.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"
#include "text/ip_address.h"
#include "web/query_cells.h"
#include "web/stats_server.h"

#include <QTcpServer>

namespace qvt {

namespace {

// An IPv6 address has colons of its own, so brackets set the port apart: ::1 and 8080 give
// [::1]:8080. The port is a parameter because start_web() passes the one the server reports, not
// the one in the setup.
QByteArray where(const WebSetup &setup, quint16 port)
{
    const QString host = setup.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? '[' + setup.address.toString() + ']'
                             : setup.address.toString();
    return host.toLatin1() + ':' + QByteArray::number(port);
}

QByteArray off_because(const char *what_utf8, const QByteArray &value)
{
    // The value is appended as it came, untrimmed and unconverted, since the line is in the same
    // encoding.
    return ru(what_utf8) + value + ru("; страница статистики выключена");
}

QByteArray web_listen_failure(const WebSetup &setup, const QString &reason)
{
    return ru("Не удалось открыть порт страницы статистики ") + where(setup, setup.port) + ": " + to_cp1251(reason);
}

QByteArray web_listening(const WebSetup &setup, quint16 port)
{
    return ru("Страница статистики: http://") + where(setup, port) + '/';
}

// The page's login and one read of each of its tables, none of their rows: what a missing
// grant would fail at the page's first visitor.
QList<CheckLine> check_page_reads(const DbSettings &database)
{
    Connection connection(database);
    try {
        connection.open();
    } catch (const DbError &error) {
        return {{CheckLine::Kind::Problem,
                 from_cp1251(ru("страница статистики: ") + connect_failure_line(database, error))}};
    }
    QList<CheckLine> lines;
    QByteArrayList read;
    for (const char *table : query_cells::page_tables) {
        try {
            connection.select(query_cells::bounded(std::string("SELECT 1 FROM ") + table + " LIMIT 0"));
            read << table;
        } catch (const DbError &error) {
            // The loop goes on after a failure, so that one check names each table that cannot be
            // read.
            lines.append(
                {CheckLine::Kind::Problem, from_cp1251(ru("страница статистики (") + describe_target(database) +
                                                       ru(") не может читать таблицу ") + table + ": " +
                                                       to_cp1251(QString::fromUtf8(error.what())))});
        }
    }
    // Success is one line for all the tables; after a failure the tables that did read are not
    // listed.
    if (lines.isEmpty())
        lines.append(
            {CheckLine::Kind::Ok, from_cp1251(ru("страница статистики (") + describe_target(database) +
                                              ru("): вход выполнен, таблицы ") + read.join(", ") + ru(" читаются"))});
    return lines;
}

} // namespace

QByteArray web_off_line() { return ru("Страница статистики выключена (port раздела [web] файла main.ini пуст или 0)"); }

WebSetup web_setup(const Settings &settings)
{
    WebSetup setup;
    const QByteArray port_text = settings.web_port.trimmed();
    if (port_text.isEmpty())
        return setup;
    const auto port = parse_int(port_text);
    // A port that parse_int() gives no value for is caught before *port is used. The upper bound
    // keeps the cast to quint16 from wrapping: 70000 would become 4464.
    if (!port || *port < 0 || *port > 65535) {
        setup.problem = off_because("Ошибка в port раздела [web] файла main.ini: ", settings.web_port);
        return setup;
    }
    // Port 0 means off here, although StatsServer::start() would take it as any free port.
    if (*port == 0)
        return setup;
    const QByteArray address_text = settings.web_address.trimmed();
    const std::optional<QHostAddress> address = address_text.compare("localhost", Qt::CaseInsensitive) == 0
                                                    ? QHostAddress(QHostAddress::LocalHost)
                                                    : parse_ip_address(address_text);
    if (!address) {
        setup.problem = off_because("Ошибка в address раздела [web] файла main.ini: ", settings.web_address);
        return setup;
    }
    for (const QByteArray &name : settings.web_host.toLower().replace(',', ' ').split(' '))
        if (!name.isEmpty())
            setup.host_names.append(name.endsWith('.') ? name.chopped(1) : name);
    setup.address = *address;
    setup.port = quint16(*port);
    setup.page.title = settings.web_title.trimmed();
    // A zone that does not read was reported by the settings check, which then cleared it.
    setup.page.clock = PageClock::from_setting(settings.web_time_zone).value_or(PageClock());
    // Likewise a language that does not read.
    setup.page.language = parse_language_setting(settings.web_language).value_or(LanguageSetting::Auto);
    // Set only after port and address were both accepted; every return above leaves it false.
    setup.enabled = true;
    return setup;
}

void apply_web_account(const Settings &settings, DbSettings &database)
{
    // An empty user keeps the given account whole, so the password is never taken alone.
    if (settings.web_user.isEmpty())
        return;
    database.user = settings.web_user;
    database.password = settings.web_password;
}

QList<CheckLine> check_web(const CheckInput &input)
{
    const WebSetup setup = web_setup(input.settings);
    if (!setup.problem.isEmpty())
        return {{CheckLine::Kind::Problem, from_cp1251(setup.problem)}};
    if (!setup.enabled)
        return {};
    QList<CheckLine> lines;
    QTcpServer probe;
    // A port that cannot be had adds its line, and the check still goes on to the database.
    if (probe.listen(setup.address, setup.port))
        lines.append({CheckLine::Kind::Ok,
                      from_cp1251(ru("порт страницы статистики ") + where(setup, setup.port) + ru(" свободен"))});
    else
        lines.append(port_taken(setup.port, input.main_ini, u("страницы статистики"), probe.errorString()));
    probe.close();
    DbSettings database = input.database;
    apply_web_account(input.settings, database);
    lines.append(check_page_reads(query_cells::page_connection(database)));
    return lines;
}

QList<QByteArray> start_web(StatsServer &server, const WebSetup &setup)
{
    if (!setup.problem.isEmpty())
        return {setup.problem};
    if (!setup.enabled)
        return {};
    // Both go in before start(), whose thread reads them while it builds the routes and the
    // listener.
    server.set_host_names(setup.host_names);
    server.set_page_options(setup.page);
    try {
        // Only a ListenError becomes a log line; another exception passes through to the caller.
        server.start(setup.address, setup.port);
    } catch (const ListenError &error) {
        return {web_listen_failure(setup, error.reason())};
    }
    return {web_listening(setup, server.port())};
}

} // namespace qvt
