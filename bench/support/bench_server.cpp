#include "bench/support/bench_server.h"

#include <QDir>
#include <QTcpServer>

QString default_tmpfs_parent()
{
    const QString chosen = qEnvironmentVariable("SKYVEX_BENCH_TMPFS");
    if (!chosen.isEmpty())
        return chosen;
    return QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

QString default_disk_parent()
{
    const QString chosen = qEnvironmentVariable("SKYVEX_BENCH_DISK");
    return chosen.isEmpty() ? QDir::tempPath() : chosen;
}

bool port_is_free(unsigned port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, quint16(port));
}
