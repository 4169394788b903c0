/*
 * Names in Windows-1251 where a connection goes, and builds on that the log line of a failed
 * connect; neither function reads the password in the settings.
 */
#include "db/db_target.h"

#include "text/cp1251.h"

#include <mysqld_error.h>

namespace qvt {

QByteArray describe_target(const DbSettings &settings)
{
    QByteArray where = settings.user + '@' + settings.host;
    // The client library takes "localhost" (and no host) through the Unix socket.
    if (settings.host.isEmpty() || settings.host.compare("localhost", Qt::CaseInsensitive) == 0)
        where += settings.unix_socket.isEmpty() ? ru(" (сокет клиентской библиотеки)")
                                                : ru(" (сокет ") + settings.unix_socket + ')';
    else
        where += ':' + QByteArray::number(settings.port);
    return where + ru(", база ") + settings.database;
}

QByteArray connect_failure_line(const DbSettings &settings, const DbError &error)
{
    QByteArray line = ru("Ошибка соединения с базой данных ") + describe_target(settings) + ": " +
                      to_cp1251(QString::fromUtf8(error.what()));
    // An unknown database is the one failure that gets advice: for the name skyvex the line ends
    // with CREATE DATABASE `skyvex` CHARACTER SET cp1251, ready to be run.
    if (error.code() == ER_BAD_DB_ERROR)
        line += ru("; создайте ее: CREATE DATABASE `") + settings.database + ru("` CHARACTER SET cp1251");
    return line;
}

} // namespace qvt
