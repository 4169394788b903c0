#pragma once
// How the page's reads take a cell from a result: every cell is checked and cut to size, since
// the tables may hold anything. Times come from DATE_FORMAT in the shapes below; a cell of any
// other shape is dropped rather than shown.
#include "db/connection.h"

#include <QByteArray>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvt {

// A flight's length: records from older versions may hold negative lengths, which count as none.
#define FLIGHT_SECONDS "GREATEST(TIME_TO_SEC(time_sum), 0)"
#define ISO_TIME(value) "DATE_FORMAT(" value ", '%Y-%m-%dT%H:%i:%s')"
#define ISO_DATE(value) "DATE_FORMAT(" value ", '%Y-%m-%d')"

namespace query_cells {

// Longer than any column of the schema holds: a longer cell did not come from the program.
constexpr qsizetype max_text = 64;

// Every statement of the page is cut off by the server itself after this long, and the page's
// connections wait for an answer longer than that: a read the page has given up on never goes
// on running on the server while the page asks for it again, as it would if the client's
// timeout fired first.
constexpr int statement_limit_s = 8;
// The statement, run under that limit.
std::string bounded(std::string_view sql);
// The settings of one of the page's connections: a read timeout beyond the statements' limit.
DbSettings page_connection(DbSettings settings);
// Every table a statement of the page reads: its account needs SELECT on each.
constexpr const char *page_tables[] = {"online", "history", "pilot_totals", "mission_runs", "pulse", "pulse_hours"};

const std::optional<QByteArray> &cell(const Row &row, size_t i);
QByteArray text(const std::optional<QByteArray> &cell);
std::int64_t count(const std::optional<QByteArray> &cell); // negative or not a number: 0
// history.side, the feed's code of a coalition: "red", "blue", "spectator"; anything else,
// NULL included (a flight kept before sides were), is not known: empty.
QByteArray side_name(const std::optional<QByteArray> &cell);
QByteArray iso_date(const std::optional<QByteArray> &cell); // "2024-05-01"
QByteArray iso_time(const std::optional<QByteArray> &cell); // "2024-05-01T20:15:00"

} // namespace query_cells

} // namespace qvt
