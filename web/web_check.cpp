/*
 * Checks the [web] settings without starting the page: the settings are read first, then the port
 * is tried with a throwaway listener, then the database with the account the page would use.
 * Settings that do not read end the check with one line, and a page that is off yields none. A
 * port that cannot be had does not stop the database check, so one run can report both.
 */
#include "web/web_check.h"

#include "db/connection.h"
#include "db/db_target.h"
#include "text/cp1251.h"
#include "web/reads/query_cells.h"
#include "web/web_settings.h"

#include <QTcpServer>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

CheckLine line(CheckLine::Kind kind, const QString &text) { return {kind, text}; }

// The page's login and one read of each of its tables, none of their rows: what a missing
// grant would fail at the page's first visitor.
QList<CheckLine> check_page_reads(const DbSettings &database)
{
    Connection connection(database);
    try {
        connection.open();
    } catch (const DbError &error) {
        // Without a login no table can be tried, so this is the only line.
        return {line(CheckLine::Kind::Problem, u"страница статистики: "_s + connect_failure_line(database, error))};
    }
    const QString target = describe_target(database);
    QList<CheckLine> lines;
    QStringList read;
    for (const char *table : query_cells::page_tables) {
        try {
            connection.select(query_cells::bounded(std::string("SELECT 1 FROM ") + table + " LIMIT 0"));
            read << QLatin1String(table);
        } catch (const DbError &error) {
            lines.append(line(CheckLine::Kind::Problem, u"страница статистики ("_s + target +
                                                            u") не может читать таблицу "_s + QLatin1String(table) +
                                                            u": "_s + error.message()));
        }
    }
    // The Ok line needs every table: with one of three refused, the list holds that one Problem
    // and says nothing of the other two.
    if (lines.isEmpty())
        lines.append(line(CheckLine::Kind::Ok, u"страница статистики ("_s + target + u"): вход выполнен, таблицы "_s +
                                                   read.join(u", "_s) + u" читаются"_s));
    return lines;
}

} // namespace

QList<CheckLine> check_web(const CheckInput &input)
{
    const WebSettings web = read_web_settings(input.settings);
    if (!web.problem.isEmpty())
        return {line(CheckLine::Kind::Problem, web.problem)};
    if (!web.enabled)
        return {};
    QList<CheckLine> lines;
    QTcpServer probe;
    if (probe.listen(web.address, web.port))
        lines.append(line(CheckLine::Kind::Ok, u"порт страницы статистики "_s + web.where(web.port) + u" свободен"_s));
    else
        lines.append(port_taken(web.port, input.main_ini, u"страницы статистики"_s, probe.errorString()));
    probe.close();
    // A copy, since apply_web_account() overwrites user and password in place and the input is
    // const.
    DbSettings database = input.database;
    apply_web_account(input.settings, database);
    lines.append(check_page_reads(query_cells::page_connection(database)));
    return lines;
}

} // namespace qvt
