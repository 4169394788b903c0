#pragma once
// What the pilots' pages show, as read from the database: texts are Windows-1251 bytes as
// stored, times ISO 8601 in the database server's clock ("2024-05-01T20:15:00"), or empty.
#include "web/page/stats_data.h"
#include "web/page/stats_period.h"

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

// A mission run a pilot flew in, and his closed flights in it.
struct PilotRun {
    std::int64_t id = 0;
    QByteArray mission;
    QByteArray loaded;
    std::int64_t flights = 0;
    std::int64_t seconds = 0;
};

// What every page of a pilot shows besides his totals and aircraft.
struct PilotExtras {
    QList<SideTotal> sides;     // most time first
    QList<PilotRun> runs;       // the latest first, at most PilotQueries::shown_runs
    std::int64_t run_count = 0; // every run he flew in
    std::int64_t rank = 0;      // by flight time, 1 the most; 0 without a closed flight
    std::int64_t ranked = 0;    // pilots ranked
};

// What a pilot's page shows on every page of his flights.
struct PilotSummary {
    PilotRow totals;
    QList<AircraftTotal> aircraft; // most time first
    PilotExtras extras;
    int pages = 1; // of flights, at least one
};

struct FlightsPage {
    QList<PilotFlight> flights;
    std::optional<FlightKey> last; // nothing when the page is empty
};

// Everything the page of one pilot shows.
struct PilotDetail {
    PilotRow totals;
    QList<AircraftTotal> aircraft; // most time first
    PilotExtras extras;
    std::optional<PilotOnline> online; // when he is online now
    QList<PilotFlight> flights;        // this page of the flights, newest first
    int page = 1;
    int pages = 1;
};

} // namespace qvt
