/*
 * Prepares the page's statements and connections with their time limits, and turns raw result
 * cells into plain values. A cell that is NULL or fails its check becomes an empty text or 0, so
 * callers need no error path.
 */
#include "web/reads/query_cells.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace qvt {

namespace query_cells {

namespace {

bool digits_at(const QByteArray &value, std::initializer_list<int> positions)
{
    return std::all_of(positions.begin(), positions.end(), [&](int i) { return value[i] >= '0' && value[i] <= '9'; });
}

} // namespace

std::string bounded(std::string_view sql)
{
    return "SET STATEMENT max_statement_time=" + std::to_string(statement_limit_s) + " FOR " + std::string(sql);
}

DbSettings page_connection(DbSettings settings)
{
    // Raises a shorter timeout to 13 s and leaves a longer one alone.
    settings.read_timeout_s = std::max<unsigned>(settings.read_timeout_s, statement_limit_s + 5);
    return settings;
}

const std::optional<QByteArray> &cell(const Row &row, size_t i)
{
    // Static, so the reference returned for a column past the row's end stays valid.
    static const std::optional<QByteArray> none;
    return i < row.size() ? row[i] : none;
}

QByteArray text(const std::optional<QByteArray> &cell) { return cell ? cell->left(max_text) : QByteArray(); }

QByteArray side_name(const std::optional<QByteArray> &cell)
{
    if (!cell)
        return {};
    if (*cell == "1")
        return "red";
    if (*cell == "2")
        return "blue";
    return *cell == "0" ? "spectator" : "";
}

std::int64_t count(const std::optional<QByteArray> &cell)
{
    // toLongLong gives 0 for text that is not a number, and max turns -5 into 0.
    return cell ? std::max<std::int64_t>(cell->toLongLong(), 0) : 0;
}

QByteArray iso_date(const std::optional<QByteArray> &cell)
{
    // The size is tested first, so the positions read after it exist. Only the shape is checked,
    // not the calendar: 2024-13-45 passes.
    if (!cell || cell->size() != 10 || cell->at(4) != '-' || cell->at(7) != '-' ||
        !digits_at(*cell, {0, 1, 2, 3, 5, 6, 8, 9}))
        return {};
    return *cell;
}

QByteArray iso_time(const std::optional<QByteArray> &cell)
{
    if (!cell || cell->size() != 19 || iso_date(cell->left(10)).isEmpty() || cell->at(10) != 'T' ||
        cell->at(13) != ':' || cell->at(16) != ':' || !digits_at(*cell, {11, 12, 14, 15, 17, 18}))
        return {};
    return *cell;
}

} // namespace query_cells

} // namespace qvt
