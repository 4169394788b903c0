// The journal while the database is away, and the live view while a backlog is written.
//
//   spool_events_per_s: joins held by a database worker whose server is stopped, with the
//       journal on (appended and synced in groups on its own thread), from the first post to
//       the last record in the file.
//   live_during_replay_ms: the longest time, over a few tries, from a new join read by the
//       station to its count shown, while the station's worker writes 100,000 held events.
//   alive_note_median_us, alive_note_p99_us: the main thread's time for one note of
//       QVT_alive.txt (renewed every 2 s; here 500 notes 5 ms apart), in a folder on disk as
//       the state folder is (SKYVEX_BENCH_DISK, or the temporary folder).
//
//   bench_spool [--events N] [--held N] [--disk | --data-parent DIR]
#include "bench/support/bench_server.h"
#include "bench/support/bench_support.h"
#include "db/db_worker.h"
#include "db/worker_reports.h"
#include "station/station.h"
#include "tests/support/station_probe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <thread>

using namespace qvt;

namespace {

using namespace std::chrono_literals;

struct Options {
    int events = 200000;
    int held = 100000;
    QString data_parent = default_tmpfs_parent();
};

// A flag that needs a value but comes last fails has_value and falls through to the throw, so a
// trailing "--events" is reported as an unknown argument. Text that is not a number becomes 0, as
// toInt() gives.
Options parse(const QStringList &arguments)
{
    Options options;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (a == "--events" && has_value)
            options.events = arguments[++i].toInt();
        else if (a == "--held" && has_value)
            options.held = arguments[++i].toInt();
        else if (a == "--disk")
            options.data_parent = default_disk_parent();
        else if (a == "--data-parent" && has_value)
            options.data_parent = arguments[++i];
        else
            throw std::runtime_error("unknown argument: " + a.toStdString());
    }
    return options;
}

// Names repeat every 5,000 events: the default 200,000 joins give each pilot 40 of them, and event
// 5,001 is again "Pilot-1".
MirrorEvent join(int i, qint64 at_ms)
{
    MirrorEvent event;
    event.kind = MirrorEvent::Kind::Join;
    event.at_ms = at_ms;
    event.history = true;
    event.coalition = std::uint8_t(i % 3);
    const std::string name = "Pilot-" + std::to_string(i % 5000);
    event.pilot.name.assign(name);
    event.pilot.aircraft.assign("Yak-9");
    return event;
}

// Needs a running server and leaves it running for the next measurement. It is stopped before the
// worker exists, so no event can reach the database while the journal is timed.
double spool_rate(const Options &options, BenchServer &server)
{
    // Declared first and so destroyed last: the folder outlives the worker that has its journal
    // there. In the same way the worker goes before the connection and reports it was given.
    QTemporaryDir state(options.data_parent + "/spool-XXXXXX");
    server.stop();
    Connection connection(server.settings());
    WorkerReports reports(nullptr);
    DbWorker::Options worker_options;
    worker_options.journal_path = QDir(state.path()).filePath("QVT_journal.txt");
    DbWorker worker(connection, reports, worker_options);
    worker.start(true);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto start = bench::Clock::now();
    for (int i = 0; i < options.events; ++i)
        worker.post(join(i, now));
    // Each join is two records: the close of the pilot's flight so far and the new one.
    const std::size_t expected = std::size_t(options.events) * 2;
    // The poll can overshoot by about 1 ms. At 50,000 events/s the default run lasts 4 s, so that
    // hardly moves the result.
    while (worker.journal_lines() < expected) {
        if (bench::seconds_since(start) > 300)
            throw std::runtime_error("the journal did not take the events within 5 minutes");
        std::this_thread::sleep_for(1ms);
    }
    // Taken before the server is started again, so the restart is not counted.
    const double seconds = bench::seconds_since(start);
    if (!server.start())
        throw std::runtime_error("the server did not start again");
    return options.events / seconds;
}

// The station must log in once before the server stops; the backlog then builds up, and the
// restart sets off the replay during which joins are timed.
double live_during_replay(const Options &options, BenchServer &server)
{
    QTemporaryDir state(options.data_parent + "/live-XXXXXX");
    StartupEnvironment env;
    env.settings_folder = state.path();
    env.password_key_path = QDir(state.path()).filePath("key");
    env.log_file = QDir(state.path()).filePath("QVT_last.log");
    env.database = server.settings();
    // Short retry waits let the replay begin soon after the server is back.
    env.worker.first_retry = 5ms;
    env.worker.last_retry = 10ms;
    Station station(env);
    Settings settings;
    settings.host = server.settings().host;
    settings.user = server.settings().user;
    settings.port = "0";
    settings.use_history = true;
    station.start(settings);
    if (!StationProbe(station).wait_for_database())
        throw std::runtime_error("the station did not reach its database");
    server.stop();
    for (int i = 0; i < options.held; ++i)
        station.feed().skyvex_read("Pilot-" + QByteArray::number(i % 5000) + " 1 Yak-9 " + (i % 2 ? "0" : "1"));
    if (!StationProbe(station).wait_for_database(300s))
        throw std::runtime_error("the worker did not hold the events");
    if (!server.start())
        throw std::runtime_error("the server did not start again");
    double worst_ms = 0;
    int tries = 0;
    const auto start = bench::Clock::now();
    // Ends when the backlog is gone, after 50 tries, or after 300 s. If the backlog goes before a
    // join is timed, the result is 0 ms, and only a printed tries count of 0 tells that from a
    // fast view.
    while (StationProbe(station).held_events() > 0 && tries < 50 && bench::seconds_since(start) < 300) {
        // While the count still equals the full backlog the replay has not visibly begun, and a
        // join timed now would not compete with it.
        if (StationProbe(station).held_events() == std::size_t(options.held)) {
            std::this_thread::sleep_for(1ms); // not yet reconnected
            continue;
        }
        const std::int32_t before = station.feed().players();
        const auto read_at = bench::Clock::now();
        // Each try uses a new name, Late-0, Late-1 and so on, so the player count must rise by
        // exactly one. No event loop runs between the call and the check: the count has to be
        // right when skyvex_read returns.
        station.feed().skyvex_read("Late-" + QByteArray::number(tries) + " 1 La-5 1");
        if (station.feed().players() != before + 1)
            throw std::runtime_error("a new join was not shown");
        worst_ms = std::max(worst_ms, std::chrono::duration<double, std::milli>(bench::Clock::now() - read_at).count());
        ++tries;
        // Spreads the tries over the replay: 50 of them take at least 1 s.
        std::this_thread::sleep_for(20ms);
    }
    bench::print("live_during_replay_tries", tries, "joins read while the backlog was written", 0);
    station.shutdown(false);
    return worst_ms;
}

void alive_note_cost()
{
    QTemporaryDir dir(QDir(default_disk_parent()).filePath("bench_alive_XXXXXX"));
    if (!dir.isValid())
        throw std::runtime_error("no folder on disk for the alive note");
    const AliveMark mark(dir.filePath("QVT_alive.txt"));
    std::vector<double> us;
    for (int i = 0; i < 500; ++i) {
        const auto start = bench::Clock::now();
        mark.write({.ms = QDateTime::currentMSecsSinceEpoch()});
        us.push_back(std::chrono::duration<double, std::micro>(bench::Clock::now() - start).count());
        // Apart, as the timer writes them: back to back, each note would also pay for the
        // writeback of the ones before it.
        std::this_thread::sleep_for(5ms);
    }
    std::sort(us.begin(), us.end());
    const QString where = bench::file_system_of(dir.path());
    bench::print("alive_note_median_us", us[us.size() / 2], qPrintable("us per note, " + where), 1);
    bench::print("alive_note_p99_us", us[us.size() * 99 / 100], qPrintable("us per note, " + where), 1);
}

int run_bench(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Options options = parse(app.arguments().mid(1));
    alive_note_cost();
    const std::unique_ptr<BenchServer> server = start_bench_server("bench_spool", options.data_parent);
    if (!server)
        return 1;
    bench::print("spool_events_per_s", spool_rate(options, *server), "events/s (goal >= 50,000)", 0);
    bench::print("live_during_replay_ms", live_during_replay(options, *server), "ms, worst (goal <= 100)", 3);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) { return run_guarded("bench_spool", run_bench, argc, argv); }
