#pragma once
// What the mission pages and the pulse show, as read from the database. Texts are Windows-1251
// bytes as stored; times are ISO 8601 in the page's zone with its offset, or empty.
#include <QByteArray>
#include <QList>
#include <array>
#include <cstdint>
#include <optional>

namespace qvt {

// One mission run: from its load to the next mission, the game server's leave or the program's
// stop.
struct MissionRun {
    std::int64_t id = 0;
    QByteArray mission;
    QByteArray loaded;
    QByteArray ended;         // empty while it runs
    std::int64_t length = 0;  // seconds from its load to its end, or to now while it runs
    std::int64_t peak = 0;    // most pilots online at once
    std::int64_t pilots = 0;  // of its closed flights
    std::int64_t flights = 0; // closed
    std::int64_t seconds = 0; // their flight time
};

// A closed flight of a run. side: "red", "blue", "spectator", or empty when not known.
struct RunFlight {
    QByteArray name;
    QByteArray side;
    QByteArray aircraft;
    QByteArray start;
    QByteArray end;
    std::int64_t seconds = 0;
};

struct MissionDetail {
    MissionRun run;
    QList<RunFlight> flights; // in the order they began
};

// Pilots online over a stretch of time; nothing known (before the first count ever kept) is
// nothing, not zero.
struct PulsePoint {
    QByteArray at; // the stretch's start
    std::optional<std::int32_t> peak;
    std::optional<double> average;
};

struct DayPeak {
    QByteArray date; // "2024-05-01", the page's day
    std::optional<std::int32_t> peak;
};

enum class PulseSpan { Day, Week, Month };
inline constexpr int pulse_span_count = 3;

// Everything made of the last 30 days of the pulse, in the page's zone.
struct PulseFigures {
    std::array<QList<PulsePoint>, pulse_span_count> spans; // by PulseSpan, oldest first
    QList<DayPeak> days;                                   // the last 30 days, oldest first
    // Average pilots online by weekday (0 Monday) and hour of the page's day.
    std::array<std::array<std::optional<double>, 24>, 7> hours{};
};

} // namespace qvt
