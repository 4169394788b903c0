#pragma once
// The mission runs and the pulse of pilots online, on a connection of the page's own. As the
// other page reads: fixed statements, request parameters only choose which row, every cell
// checked and cut to size.
#include "db/connection.h"
#include "web/page/mission_data.h"
#include "web/page/page_clock.h"
#include "web/pilots/pulse_figures.h"

#include <optional>

namespace qvt {

class MissionQueries {
public:
    static constexpr int recent_runs = 100;
    static constexpr int max_run_flights = 1000;

    explicit MissionQueries(DbSettings settings, PageClock clock = {});

    // Each throws DbError when the database fails.
    // The latest runs, newest first, along mission_runs' `loaded` key.
    QList<MissionRun> runs();
    // One run and its closed flights (along history's `runs` key); nothing for an unknown id.
    std::optional<MissionDetail> run(std::int64_t id);
    // The last 30 days of the pulse, made into the page's figures.
    PulseFigures pulse();

    // Makes a statement in progress fail at once; the only call from another thread.
    void abort() { connection_.abort(); }
    // The reads' thread, the connection's one user; abort() alone may come from elsewhere.
    void bind_thread(const QThread *thread) { connection_.bind(thread); }

private:
    QByteArray when(const std::optional<QByteArray> &server_time);
    MissionRun run_row(const Row &row);

    Connection connection_;
    PageClock clock_;
};

} // namespace qvt
