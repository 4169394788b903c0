/*
 * Measures processor time and memory, prints figures, and drives the Qt event loop for benchmarks.
 * Figures are flushed line by line, so a script reading a pipe gets each one at once. The two
 * event loop helpers need a QCoreApplication and run its handlers inside the call.
 */
#include "bench/support/bench_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QStorageInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace bench {

CpuSplit process_cpu_split()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6,
            double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6};
}

double process_cpu_seconds()
{
    const CpuSplit split = process_cpu_split();
    return split.user + split.system;
}

// Sorts its own copy, so the caller's order is kept. {5, 1, 3} gives 3, and {4, 1, 3, 2} gives (2
// + 3) / 2 = 2.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The kernel gives the figure in kB: "VmRSS:  2048 kB" is cut to "2048 kB", then to 2048, and
// returned as 2097152.
std::int64_t resident_bytes(long pid)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // /proc files report a size of 0, so QFile's atEnd() is true at once: read to the end.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

void print(const char *name, double value, const char *unit, int precision)
{
    std::printf("%s: %.*f %s\n", name, precision, value, unit);
    std::fflush(stdout);
}

void print_text(const char *name, QAnyStringView value)
{
    std::printf("%s: %s\n", name, value.toString().toUtf8().constData());
    std::fflush(stdout);
}

QString file_system_of(const QString &path) { return QString::fromLatin1(QStorageInfo(path).fileSystemType()); }

void drain_events()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool run_until(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    // Wakes the loop every 2 ms. Without it, WaitForMoreEvents could sleep past the limit when no
    // event arrives.
    QTimer wake;
    wake.start(2);
    const auto end = Clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of zero.
    while (!done()) {
        if (Clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace bench
