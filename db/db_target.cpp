/*
 * Builds the Russian log text for a connection's target, decoding the settings from Windows-1251,
 * and puts the same text into the line for a failed connect.
 */
#include "db/db_target.h"

#include "text/cp1251.h"

#include <mysqld_error.h>

namespace qvt {

using namespace Qt::StringLiterals;

QString describe_target(const DbSettings &settings)
{
    // An empty host leaves nothing after the @, so the socket note follows it directly, with no
    // port.
    QString where = from_cp1251(settings.user) + u'@' + from_cp1251(settings.host);
    // The client library takes "localhost" (and no host) through the Unix socket.
    if (settings.host.isEmpty() || settings.host.compare("localhost", Qt::CaseInsensitive) == 0)
        where += settings.unix_socket.isEmpty() ? u" (сокет клиентской библиотеки)"_s
                                                : u" (сокет "_s + from_cp1251(settings.unix_socket) + u')';
    else
        where += u':' + QString::number(settings.port);
    return where + u", база "_s + from_cp1251(settings.database);
}

QString connect_failure_line(const DbSettings &settings, const DbError &error)
{
    QString line = u"Ошибка соединения с базой данных "_s + describe_target(settings) + u": "_s + error.message();
    // Only an unknown database gets this hint; cp1251 matches the character set the connection
    // talks.
    if (error.code() == ER_BAD_DB_ERROR)
        line += u"; создайте ее: CREATE DATABASE `"_s + from_cp1251(settings.database) + u"` CHARACTER SET cp1251"_s;
    return line;
}

} // namespace qvt
