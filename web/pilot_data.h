#pragma once
// What the pilots' pages show, as read from the database: texts are Windows-1251 bytes as
// stored, times ISO 8601 in the database server's clock ("2024-05-01T20:15:00"), or empty.
#include "web/stats_data.h"
#include "web/stats_period.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace qvt {

// How the leaderboard is sorted.
enum class PilotSort { Time, Flights, Last, Name };

// One pilot's closed flights over a period.
struct PilotRow {
    QByteArray name;
    std::int64_t flights = 0;
    std::int64_t seconds = 0;
    QByteArray first;      // start of the first flight
    QByteArray last_start; // start of the latest flight
    QByteArray last_seen;  // end of the latest flight
};

// What a visitor asked of the leaderboard, checked.
struct PilotListAsk {
    StatsPeriod period = StatsPeriod::All;
    PilotSort sort = PilotSort::Time;
    bool ascending = false;
    QString search; // a part of the name, any case; empty: everyone
    int limit = 50;
    int offset = 0;
};

struct PilotListPage {
    QList<PilotRow> rows;
    qsizetype matched = 0; // pilots the search found, before the page was cut
};

struct PilotFlight {
    QByteArray aircraft;
    QByteArray start;
    QByteArray end;
    std::int64_t seconds = 0;
};

// Where a page of a pilot's flights ended, in the order they are listed (newest first): the
// next page starts after it, read along the `flights` key.
struct FlightKey {
    QByteArray date;    // "2024-05-01"
    QByteArray time_in; // "20:15:00"
    QByteArray id;
};

// What a pilot's page shows on every page of his flights.
struct PilotSummary {
    PilotRow totals;
    QList<AircraftTotal> aircraft; // most time first
    int pages = 1;                 // of flights, at least one
};

struct FlightsPage {
    QList<PilotFlight> flights;
    std::optional<FlightKey> last; // nothing when the page is empty
};

// Everything the page of one pilot shows.
struct PilotDetail {
    PilotRow totals;
    QList<AircraftTotal> aircraft; // most time first
    QList<PilotFlight> flights;    // this page of the flights, newest first
    int page = 1;
    int pages = 1;
};

} // namespace qvt
