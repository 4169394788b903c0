/*
 * Reads and writes whole files, counts open descriptors from /proc and finds a free TCP port for
 * tests.
 */
#include "tests/support/test_common.h"

#include <QFile>
#include <QTcpServer>
#include <QtTest>
#include <dirent.h>

using namespace qvt;

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

int open_descriptors()
{
    int count = 0;
    if (DIR *dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count - 3; // ".", ".." and the listing's own
}

quint16 free_port()
{
    // Port 0 lets the system choose; the listener closes on return, so the caller can bind the
    // port itself.
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

void write_file(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(content), content.size());
}
