/*
 * Runs each statement in a mariadb client process of its own and splits its output into rows and
 * fields; an empty result is a failure only if error() is set.
 */
#include "tools/soak_tables.h"

#include <QProcess>

QList<SoakRow> SoakTables::rows(const QByteArray &sql, int timeout_ms)
{
    error_.clear();
    QProcess client;
    client.start(QStringLiteral("mariadb"),
                 {QStringLiteral("--no-defaults"), QStringLiteral("-uroot"), QStringLiteral("--socket=") + socket_,
                  QStringLiteral("--connect-timeout=5"), QStringLiteral("--default-character-set=cp1251"),
                  QStringLiteral("-B"), QStringLiteral("-N"), QStringLiteral("--raw"), database_});
    client.write(sql + '\n');
    // The end of input tells the client that no more statements follow, so it answers and exits.
    client.closeWriteChannel();
    if (!client.waitForFinished(timeout_ms)) {
        client.kill();
        // Waits for the killed process to be gone before its QProcess is destroyed.
        client.waitForFinished(5'000);
        error_ = QStringLiteral("mariadb on %1 did not answer within %2 s").arg(socket_).arg(timeout_ms / 1000);
        return {};
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        error_ = QStringLiteral("mariadb on %1: %2")
                     .arg(socket_, QString::fromLocal8Bit(client.readAllStandardError()).trimmed());
        return {};
    }
    QList<SoakRow> out;
    for (const QByteArray &line : client.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            out += line.split('\t');
    return out;
}
