#pragma once
// What every benchmark needs: medians, resident memory, a steady clock, and printing figures
// as "name: value unit" lines that scripts can pick up.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of this process (every thread) so far; with the user and system parts.
double process_cpu_seconds();
struct CpuSplit {
    double user = 0, system = 0;
};
CpuSplit process_cpu_split();

double median(std::vector<double> values);

// VmRSS of a process in bytes (this one when pid is 0); 0 when it cannot be read.
std::int64_t resident_bytes(long pid = 0);

// One figure line; precision is the number of decimals.
void print(const char *name, double value, const char *unit, int precision = 2);
void print_text(const char *name, QAnyStringView value); // a literal is UTF-8

// The file system type of a folder ("tmpfs", "ext4"...), for saying where a figure was taken.
QString file_system_of(const QString &path);

// Runs the event loop until nothing is left to do now (posted events, paints, timers due).
void drain_events();
// Runs the event loop until done() holds or the time is up; false at the timeout. It sleeps
// between events instead of spinning: a spinning main thread would take one of the machine's
// cores from the worker and the server.
bool run_until(const std::function<bool()> &done, std::chrono::milliseconds limit);

} // namespace bench
