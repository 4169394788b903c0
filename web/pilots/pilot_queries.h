#pragma once
// The reads behind the pilots' pages, on a connection of their own. Statements are fixed
// texts chosen by the period asked; a pilot's name goes in as an escaped value, and the page
// of flights as a number this program formatted, so nothing a visitor sends changes a
// statement. Every cell is checked and cut to size, since the tables may hold anything.
#include "db/connection.h"
#include "web/page/page_clock.h"
#include "web/page/pilot_data.h"

#include <optional>

namespace qvt {

class PilotQueries {
public:
    // Most pilots a period's list holds: keeps memory bounded whatever the tables hold.
    static constexpr int max_rows = 100000;
    static constexpr int flights_per_page = 20;
    static constexpr int max_page = 10000;
    static constexpr int shown_runs = 20;

    // Times are given in clock's zone, moved from the database server's wall clock.
    explicit PilotQueries(DbSettings settings, PageClock clock = {});

    // Every pilot with a closed flight in the period, in no order. Throws DbError.
    QList<PilotRow> totals(StatsPeriod period);
    // One page of the all-time list in the order asked, read along pilot_totals' keys, with
    // the count of every pilot. Ties go by the name's bytes. Throws DbError.
    PilotListPage top(PilotSort sort, bool ascending, int limit, int offset);
    // The pilot's totals, aircraft and count of pages; nothing when he has no flight at all.
    // `name` is as the table compares it. Throws DbError.
    std::optional<PilotSummary> summary(const QByteArray &name);
    // A page of his closed flights, newest first: those after `after` (from the first when
    // nothing), less the first `skip` of them, along the `flights` key. Throws DbError.
    FlightsPage flights(const QByteArray &name, const std::optional<FlightKey> &after, std::int64_t skip);

    // Makes a statement in progress fail at once; the only call from another thread.
    void abort() { connection_.abort(); }
    // The reads' thread, the connection's one user; abort() alone may come from elsewhere.
    void bind_thread(const QThread *thread) { connection_.bind(thread); }

private:
    // A database time cell in the page's zone; empty when it holds no time.
    QByteArray when(const std::optional<QByteArray> &server_time);
    PilotRow pilot_row(const Row &row);
    // His sides, mission runs and rank; `totals` as read from pilot_totals.
    PilotExtras extras(const QByteArray &name, const PilotRow &totals);

    Connection connection_;
    PageClock clock_;
};

} // namespace qvt
