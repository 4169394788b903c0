#pragma once
// Refused connections are logged once per address a minute; the rest are only counted, and the
// count is logged when the minute ends. A flood of refused connects then costs the log two
// lines a minute per address at most, and the memory of the addresses seen is bounded.
#include <QByteArray>
#include <QSet>
#include <cstdint>

class RefusalThrottle {
public:
    static constexpr qsizetype max_addresses = 4096;

    // True when this address has not been logged in the current minute.
    bool first_this_minute(const QByteArray &address);
    // Ends the minute: how many refusals went unlogged in it; the addresses are forgotten.
    std::uint64_t end_minute();
    std::uint64_t unlogged() const { return unlogged_; }

private:
    QSet<QByteArray> seen_;
    std::uint64_t unlogged_ = 0;
};
