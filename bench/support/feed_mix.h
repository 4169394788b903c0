#pragma once
// A fixed, deterministic mix of feed texts as a game server would send them (Windows-1251):
// joins of pilots, rejoins of pilots already online in another aircraft, leaves and mission
// loads. The same seed gives the same texts on every machine and every run.
#include <QByteArray>
#include <cstdint>
#include <vector>

struct FeedMixCounts {
    int joins = 0, rejoins = 0, leaves = 0, missions = 0;
};

std::vector<QByteArray> make_feed_mix(int count, std::uint64_t seed = 20240601, FeedMixCounts *counts = nullptr);

// Deterministic pseudo-random numbers (a 64-bit LCG): no library distribution, whose output
// may differ between standard libraries.
class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : state_(seed) {}
    std::uint32_t next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::uint32_t(state_ >> 33);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint64_t state_;
};
