/*
 * Takes a snapshot of this process's memory, descriptors and CPU time from /proc and the
 * resource-usage calls. Each figure is read independently, so one that fails does not prevent the
 * others.
 */
#include "metrics/process_figures.h"

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qvt {

namespace {

std::int64_t read_resident_bytes()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[128];
    // One byte is held back for the terminator that sscanf needs.
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return -1;
    text[got] = '\0';
    long long size = 0, resident = -1;
    if (std::sscanf(text, "%lld %lld", &size, &resident) != 2)
        return -1;
    // statm counts in pages: 500 resident pages of 4096 bytes give 2048000.
    return resident * sysconf(_SC_PAGESIZE);
}

std::int64_t count_open_fds()
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    std::int64_t count = 0;
    // Skips the "." and ".." entries; the others are named by descriptor number.
    while (const dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count - 1; // the directory's own descriptor
}

} // namespace

ProcessFigures ProcessFigures::read_now()
{
    ProcessFigures figures;
    figures.resident_bytes = read_resident_bytes();
    figures.open_fds = count_open_fds();
    rlimit limit{};
    // With no finite limit, max_fds keeps its initial value.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        figures.max_fds = std::int64_t(limit.rlim_cur);
    rusage usage{};
    // CPU time is user plus system time, with microseconds scaled to seconds.
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        figures.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return figures;
}

} // namespace qvt
