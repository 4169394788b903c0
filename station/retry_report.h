#pragma once
// Which failed tries to reach the database are worth a log line while the program keeps
// trying: the first, one whose reason is not the last one logged, and otherwise one every ten
// minutes, so that a server down for a night leaves a few lines, not thousands, and a grant
// fixed or broken meanwhile shows at once.
#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <optional>

namespace qvt {

class RetryReport {
public:
    using Clock = std::chrono::steady_clock;
    explicit RetryReport(std::chrono::milliseconds every = std::chrono::minutes(10)) : every_(every) {}

    // A failure already logged elsewhere (the start-up's own line): later ones with the same
    // reason are quiet for a while.
    void logged(const QByteArray &reason, Clock::time_point now);
    // Whether this failure gets a line; it is counted either way.
    bool should_log(const QByteArray &reason, Clock::time_point now);
    // Failures since the last one logged, that one excluded.
    std::uint64_t quiet_failures() const { return quiet_; }

private:
    std::chrono::milliseconds every_;
    QByteArray reason_;
    std::optional<Clock::time_point> logged_at_;
    std::uint64_t quiet_ = 0;
};

} // namespace qvt
