#include "tests/support/test_common.h"

#include <QFile>
#include <QTcpServer>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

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

DescriptorsTaken::DescriptorsTaken()
{
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0)
        qFatal("getrlimit: %s", std::strerror(errno));
    rlimit lowered = saved_;
    // With 10 descriptors open and no gaps in their numbers, the limit becomes 26 and the loop
    // below adds 16 fillers before dup fails.
    lowered.rlim_cur = rlim_t(open_descriptors() + 16);
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0)
        qFatal("setrlimit: %s", std::strerror(errno));
    held_ = true;
    for (int fd; (fd = ::dup(0)) >= 0;)
        fillers_.push_back(fd);
}

void DescriptorsTaken::free_one()
{
    if (fillers_.empty())
        return;
    ::close(fillers_.back());
    fillers_.pop_back();
}

void DescriptorsTaken::give_back()
{
    // The emptied list and the cleared flag make a second call do nothing, so the destructor may
    // follow an explicit call.
    for (int fd : fillers_)
        ::close(fd);
    fillers_.clear();
    if (held_)
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    held_ = false;
}

quint16 free_port()
{
    QTcpServer probe;
    // Port 0 lets the system choose; the probe closes on return, which leaves the port for the
    // caller to bind.
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

void write_file(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A failed check returns from this function only; the calling test runs on, already marked as
    // failed.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(content), content.size());
}
