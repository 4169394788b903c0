#pragma once
// What the statistics page shows, as read from the database. Texts are Windows-1251 bytes as
// stored; times are ISO 8601 in the page's zone with its offset ("2024-05-01T20:15:00+03:00"), or
// empty.
#include <QByteArray>
#include <QList>
#include <cstdint>

namespace qvt {

struct PilotOnline {
    QByteArray name;
    QByteArray coalition;
    QByteArray aircraft;
    QByteArray since; // start of the open flight record; empty without one

    bool operator==(const PilotOnline &) const = default;
};

struct PilotTotal {
    QByteArray name;
    std::int64_t flights = 0;
    std::int64_t seconds = 0;
    QByteArray last; // start of the pilot's latest closed flight
};

struct DayTotal {
    QByteArray date; // "2024-05-01"
    std::int64_t flights = 0;
    std::int64_t seconds = 0;
};

struct Flight {
    QByteArray name;
    QByteArray aircraft;
    QByteArray start;
    std::int64_t seconds = 0;
};

struct AircraftTotal {
    QByteArray aircraft;
    std::int64_t flights = 0;
    std::int64_t seconds = 0;
};

// Closed flights on one side: "red", "blue", "spectator", or empty for flights kept before
// sides were.
struct SideTotal {
    QByteArray side;
    std::int64_t flights = 0;
    std::int64_t seconds = 0;
};

} // namespace qvt
