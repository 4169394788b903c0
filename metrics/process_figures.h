#pragma once
// What the system says about this process, read when asked: resident memory, open descriptors
// and their limit, and processor time. Linux's /proc and getrusage; a figure that cannot be read
// stays negative and is left out of the metrics.
#include <cstdint>

namespace qvt {

struct ProcessFigures {
    std::int64_t resident_bytes = -1;
    std::int64_t open_fds = -1;
    std::int64_t max_fds = -1;
    double cpu_seconds = -1;

    static ProcessFigures read_now();
};

} // namespace qvt
