// The database away: what it costs the feed, and how fast the program catches up.
//
// feed_stall_ms_max: the window runs against the bench server with history on; a game client
// on a thread of its own sends a burst of texts, each in a write of its own with a short pause
// after it, and the database server is frozen (SIGSTOP) from the burst's start until part of
// it has been sent, then let go. On the main thread a 1 ms timer takes the longest gap between
// its ticks while the burst lasts: how long the feed's event loop went unserved. The read
// timeout is shortened so that the worker gives the frozen server up within the burst and the
// held events' reports reach the window during it too. Every text must have been read as a
// message of its own: texts read together would mean the event loop fell behind the feed.
//
// replay_events_per_s: a database worker holds a fixed mix of events while the server is
// stopped; the server is started again and the time runs from the moment it answers a login
// until the worker reports that nothing is held any more. Retries are short (a few ms) so that
// the backoff does not count. The same events' statements, recorded from Mirror::apply by the
// general log, are sent by a plain Connector/C loop on the same server: the replay is compared
// with its rate. A third side applies the events with Mirror::apply as they come, without an
// outage, to tell the cost of the mirror's own work from that of holding. Every side is checked
// to send as many statements and to leave the same rows.
//
//   bench_outage [--texts N] [--pause-ms N] [--read-timeout-s N] [--held N] [--rounds N]
//                [--no-direct] [--disk | --data-parent DIR]
#include "bench/support/bench_db.h"
#include "bench/support/bench_server.h"
#include "bench/support/bench_support.h"
#include "bench/support/feed_mix.h"
#include "bench/support/game_client.h"
#include "db/mirror_context.h"
#include "db/worker_reports.h"
#include "tests/support/station_probe.h"
#include "tests/support/window_probe.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace qvt;

namespace {

using namespace std::chrono_literals;

struct Options {
    int texts = 2000;
    // Above this machine's own scheduling gaps (a few ms when it is busy), so that texts read
    // together mean the program fell behind, not the machine.
    int pause_ms = 5;
    unsigned read_timeout_s = 1;
    double frozen_part = 0.6; // of the burst's texts, sent while the server is frozen
    int held = 100000;
    int rounds = 1;
    bool direct = true;
    QString data_parent = default_tmpfs_parent();
};

Options parse_options(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (a == "--texts" && has_value)
            options.texts = std::max(1, arguments[++i].toInt());
        else if (a == "--pause-ms" && has_value)
            options.pause_ms = std::max(0, arguments[++i].toInt());
        else if (a == "--read-timeout-s" && has_value)
            options.read_timeout_s = std::max(1u, arguments[++i].toUInt());
        else if (a == "--held" && has_value)
            options.held = std::max(1, arguments[++i].toInt());
        else if (a == "--rounds" && has_value)
            options.rounds = std::max(1, arguments[++i].toInt());
        else if (a == "--no-direct")
            options.direct = false;
        else if (a == "--disk")
            options.data_parent = default_disk_parent();
        else if (a == "--data-parent" && has_value)
            options.data_parent = arguments[++i];
        else
            std::fprintf(stderr, "ignored argument %s\n", qPrintable(a));
    }
    return options;
}

double ms_between(bench::Clock::time_point from, bench::Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The largest gap between a 1 ms timer's ticks, within a window of time.
class TickGaps {
public:
    TickGaps()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { ticks_.push_back(bench::Clock::now()); });
    }
    void start()
    {
        ticks_.clear();
        ticks_.reserve(1 << 16);
        ticks_.push_back(bench::Clock::now());
        timer_.start();
    }
    void stop()
    {
        timer_.stop();
        ticks_.push_back(bench::Clock::now());
    }
    // The longest gap that ends within [from, to].
    double max_gap_ms(bench::Clock::time_point from, bench::Clock::time_point to) const
    {
        double most = 0;
        for (size_t i = 1; i < ticks_.size(); ++i)
            if (ticks_[i] >= from && ticks_[i] <= to)
                most = std::max(most, ms_between(ticks_[i - 1], ticks_[i]));
        return most;
    }
    const std::vector<bench::Clock::time_point> &ticks() const { return ticks_; }

private:
    QTimer timer_;
    std::vector<bench::Clock::time_point> ticks_;
};

bool feed_stall(const Options &options, BenchServer &server)
{
    DbSettings database = server.settings();
    database.read_timeout_s = database.write_timeout_s = options.read_timeout_s;
    ProgramFolder folder(database);
    TForm1 form(folder.environment(), &folder.dialogs);
    if (!window_started(form, "bench_outage"))
        return false;

    std::vector<QByteArray> texts = make_feed_mix(options.texts, 20240611);
    std::vector<QByteArray> received;
    qsizetype bytes_read = 0;
    bool named = false;
    QObject::connect(&WindowProbe(form).server(), &FeedListener::connected, [&] { named = true; });
    QObject::connect(&WindowProbe(form).server(), &FeedListener::text_received, [&](const QByteArray &text) {
        received.push_back(text);
        bytes_read += text.size();
    });

    TickGaps gaps;
    // The machine's own floor: the same timer with nothing to do.
    gaps.start();
    bench::run_until([] { return false; }, 1000ms);
    gaps.stop();
    const double idle_gap = gaps.max_gap_ms(gaps.ticks().front(), gaps.ticks().back());

    GameClient client(WindowProbe(form).server().port());
    if (!client.connected() || !bench::run_until([&] { return named; }, 10s)) {
        std::fprintf(stderr, "bench_outage: the feed connection was not taken\n");
        return false;
    }
    const int frozen_texts = int(double(texts.size()) * options.frozen_part);
    std::atomic<bool> sending{true};
    std::atomic<bool> send_failed{false};
    std::atomic<std::int64_t> resumed_at{0}; // steady-clock ticks, 0 until then
    const std::size_t log_before = std::size_t(WindowProbe(form).event_log().size());

    gaps.start();
    const auto burst_start = bench::Clock::now();
    server.pause();
    std::thread sender([&] {
        for (int i = 0; i < int(texts.size()); ++i) {
            if (i == frozen_texts) {
                server.resume();
                resumed_at = bench::Clock::now().time_since_epoch().count();
            }
            if (!client.send_text(texts[size_t(i)])) {
                send_failed = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(options.pause_ms));
        }
        sending = false;
    });
    qsizetype bytes_sent = 0;
    for (const QByteArray &text : texts)
        bytes_sent += text.size();
    std::size_t held_most = 0;
    std::optional<bench::Clock::time_point> first_held;
    const bool all_read = bench::run_until(
        [&] {
            const std::size_t held = StationProbe(WindowProbe(form).station()).held_events();
            if (held > 0 && !first_held)
                first_held = bench::Clock::now();
            held_most = std::max(held_most, held);
            return !sending && (send_failed || bytes_read >= bytes_sent);
        },
        120s);
    const auto burst_end = bench::Clock::now();
    gaps.stop();
    sender.join();
    server.resume();

    // Texts sent before the freeze ended; the whole burst when the sender stopped short of it.
    const bench::Clock::time_point resumed =
        resumed_at ? bench::Clock::time_point(bench::Clock::duration(resumed_at.load())) : burst_end;
    // What was held is written once the server answers again; the burst's log lines then are all in.
    const bool caught_up = bench::run_until(
        [&] {
            return StationProbe(WindowProbe(form).station()).held_events() == 0 &&
                   StationProbe(WindowProbe(form).station()).wait_for_database(1ms);
        },
        120s);

    const bool as_sent = received == texts;
    bench::print("burst_texts", double(texts.size()), "texts", 0);
    bench::print("burst_pause_ms", options.pause_ms, "ms (after each write)", 0);
    bench::print("burst_seconds", ms_between(burst_start, burst_end) / 1000, "s", 2);
    bench::print("db_read_timeout_s", options.read_timeout_s, "s (the program's default is 10)", 0);
    bench::print("frozen_texts", frozen_texts, "texts (sent while the server was frozen; the rest while it caught up)",
                 0);
    bench::print("texts_read", double(received.size()), "reads", 0);
    bench::print("texts_read_together",
                 double(std::max<qsizetype>(0, qsizetype(texts.size()) - qsizetype(received.size()))),
                 "(texts that arrived in another text's read)", 0);
    bench::print_text("texts_read_one_per_message", as_sent ? QStringLiteral("yes")
                                                            : (all_read ? QStringLiteral("NO (texts read together)")
                                                                        : QStringLiteral("NO (not all read)")));
    bench::print("held_events_most", double(held_most), "events", 0);
    if (first_held)
        bench::print("outage_found_after_ms", ms_between(burst_start, *first_held), "ms", 0);
    else
        bench::print_text("outage_found_after_ms", "never (nothing was held during the burst)");
    bench::print_text("caught_up_after_resume", caught_up ? "yes" : "NO");
    bench::print("log_lines_added", double(std::size_t(WindowProbe(form).event_log().size()) - log_before), "lines", 0);
    bench::print("timer_gap_ms_max_idle", idle_gap, "ms (the same timer, nothing to do: the machine's floor)", 1);
    bench::print("feed_stall_ms_max_frozen", gaps.max_gap_ms(burst_start, resumed), "ms (while frozen)", 1);
    bench::print("feed_stall_ms_max", gaps.max_gap_ms(burst_start, burst_end), "ms (whole burst; goal <= 50)", 1);
    bench::print("window_reported_errors", folder.dialogs.errors, "", 0);
    return true;
}

// The events of the replay: decoded once from a fixed mix, arriving 100 ms apart.
std::vector<MirrorEvent> replay_events(int count)
{
    const std::int64_t start_ms = QDateTime::currentMSecsSinceEpoch() - std::int64_t(count) * 100;
    std::vector<MirrorEvent> events;
    events.reserve(size_t(count));
    MirrorContext context; // as the worker stamps them, for the statements recorded without it
    for (const QByteArray &text : make_feed_mix(count, 20240601)) {
        FeedMessage message;
        message.at_ms = start_ms + std::int64_t(events.size()) * 100;
        if (!decode_feed_text(text, message))
            continue;
        if (auto event = MirrorEvent::from_feed(message, true)) {
            context.stamp(*event);
            events.push_back(std::move(*event));
        }
    }
    return events;
}

class NoReports : public MirrorReports {
public:
    void logged(const QString &) override {}
};

struct Run {
    double seconds = 0;
    double cpu_seconds = 0; // this process, every thread
    std::int64_t statements = 0;
    QByteArray fingerprint;
    bool ok = false;
};

// One outage: the server stopped, every event held, the server started, the held written.
Run replay_once(BenchServer &server, BenchAdmin &admin, const std::vector<MirrorEvent> &events,
                const DbWorker::Options &retries)
{
    Run run;
    admin.reset_tables();
    // The worker's reports wake us: its last one, once nothing is held, says it is done. Its
    // moment is taken on the worker's thread, so waking us up is not in the time.
    std::mutex mutex;
    std::condition_variable woken;
    std::optional<bench::Clock::time_point> reported_at;
    WorkerReports reports([&] {
        const auto now = bench::Clock::now();
        std::lock_guard lock(mutex);
        reported_at = now;
        woken.notify_one();
    });
    Connection connection(server.settings());
    DbWorker worker(connection, reports, retries);
    worker.start();
    MirrorEvent startup;
    startup.kind = MirrorEvent::Kind::Startup;
    worker.post(startup);
    if (!worker.flush(30s) || worker.held_count() != 0) {
        std::fprintf(stderr, "bench_outage: the worker did not connect\n");
        return run;
    }
    server.stop();
    for (const MirrorEvent &event : events)
        worker.post(event);
    if (!worker.flush(300s) || worker.held_count() != events.size()) {
        std::fprintf(stderr, "bench_outage: %zu of %zu events held\n", worker.held_count(), events.size());
        return run;
    }
    {
        std::lock_guard lock(mutex);
        reported_at.reset();
        (void)reports.take();
    }

    bool started = false;
    std::thread starter([&] { started = server.start(); });
    // The moment the server answers: a login of our own, tried every 2 ms.
    bench::Clock::time_point answered;
    double cpu_start = 0;
    for (;;) {
        Connection probe(server.settings());
        try {
            probe.open();
            answered = bench::Clock::now();
            cpu_start = bench::process_cpu_seconds();
            break;
        } catch (const DbError &) {
            std::this_thread::sleep_for(2ms);
        }
    }
    bench::Clock::time_point done;
    {
        std::unique_lock lock(mutex);
        for (;;) {
            woken.wait_for(lock, 100ms, [&] { return reported_at.has_value(); });
            if (reported_at && worker.held_count() == 0) {
                done = *reported_at;
                break;
            }
            // An earlier report: take it so that the next one wakes us again.
            reported_at.reset();
            (void)reports.take();
        }
    }
    run.seconds = std::chrono::duration<double>(done - answered).count();
    run.cpu_seconds = bench::process_cpu_seconds() - cpu_start;
    starter.join();
    if (!started || !worker.flush(30s)) {
        std::fprintf(stderr, "bench_outage: the server or the worker did not come back: %s\n",
                     qPrintable(server.error()));
        return run;
    }
    // The counters started again with the server: the worker's statements and the two reads
    // each new session makes once (the server's clock, and who the server is).
    run.statements = admin.data_statements() - 2;
    run.fingerprint = admin.fingerprint();
    run.ok = true;
    return run;
}

// Times one run of work against emptied tables, with the statements it sent and what it left.
Run timed(BenchAdmin &admin, const std::function<void()> &work)
{
    Run run;
    admin.reset_tables();
    const std::int64_t before = admin.data_statements();
    const double cpu_start = bench::process_cpu_seconds();
    const auto start = bench::Clock::now();
    work();
    run.seconds = bench::seconds_since(start);
    run.cpu_seconds = bench::process_cpu_seconds() - cpu_start;
    run.statements = admin.data_statements() - before;
    run.fingerprint = admin.fingerprint();
    run.ok = true;
    return run;
}

void apply_all(Connection &connection, const std::vector<MirrorEvent> &events)
{
    NoReports reports;
    Mirror mirror(connection, reports);
    for (const MirrorEvent &event : events)
        mirror.apply(event);
}

bool replay(const Options &options, BenchServer &server)
{
    BenchAdmin admin(server.settings());
    const std::vector<MirrorEvent> events = replay_events(options.held);

    // The statements the events make, as the server receives them from Mirror::apply.
    std::vector<QByteArray> statements;
    QByteArray reference;
    {
        Connection recorder(server.settings());
        recorder.server_clock_offset_ms(); // the session's clock query, before the recording
        admin.reset_tables();
        admin.start_general_log(server.data_folder() + "/general.log");
        apply_all(recorder, events);
        auto recorded = admin.stop_general_log();
        if (recorded.size() != 1) {
            std::fprintf(stderr, "bench_outage: statements from %d connections were recorded, not one\n",
                         int(recorded.size()));
            return false;
        }
        statements = std::move(recorded.begin()->second);
        reference = admin.fingerprint();
    }

    DbWorker::Options retries;
    retries.first_retry = 5ms;
    retries.last_retry = 10ms;

    struct Side {
        const char *name;
        std::function<Run()> run;
        std::vector<double> seconds, cpu_seconds;
    };
    std::vector<Side> sides;
    sides.push_back({"replay", [&] { return replay_once(server, admin, events, retries); }, {}, {}});
    sides.push_back({"plain",
                     [&] {
                         // A new connection each time: the server restarts between runs.
                         PlainClient plain(server.settings());
                         return timed(admin, [&] { plain.run(statements); });
                     },
                     {},
                     {}});
    // What the same events cost applied as they come, with no outage: Mirror::apply on this
    // thread. Against it, the replay shows the cost of holding and of the restarted server.
    if (options.direct)
        sides.push_back({"direct",
                         [&] {
                             Connection connection(server.settings());
                             connection.server_clock_offset_ms();
                             return timed(admin, [&] { apply_all(connection, events); });
                         },
                         {},
                         {}});

    bool same_statements = true, same_tables = true;
    for (int round = 0; round < options.rounds; ++round) {
        // Rotate the order so that drift in the server's state favours no side.
        std::fprintf(stderr, "round %d:", round + 1);
        for (size_t i = 0; i < sides.size(); ++i) {
            Side &side = sides[(i + size_t(round)) % sides.size()];
            const Run run = side.run();
            if (!run.ok)
                return false;
            side.seconds.push_back(run.seconds);
            side.cpu_seconds.push_back(run.cpu_seconds);
            same_statements = same_statements && run.statements == std::int64_t(statements.size());
            same_tables = same_tables && run.fingerprint == reference;
            std::fprintf(stderr, " %s %.3f s (cpu %.3f s)", side.name, run.seconds, run.cpu_seconds);
        }
        std::fprintf(stderr, "\n");
    }
    // Each round's ratio pairs runs taken within minutes: the median of those is steadier than
    // a ratio of medians on a machine whose load drifts.
    auto rate_ratio = [&](const Side &side, const Side &base) {
        std::vector<double> ratios;
        for (int round = 0; round < options.rounds; ++round)
            ratios.push_back(base.seconds[size_t(round)] / side.seconds[size_t(round)]);
        return bench::median(ratios);
    };

    const double n = double(events.size());
    bench::print("held_events", n, "events", 0);
    bench::print("statements_recorded", double(statements.size()), "statements", 0);
    bench::print("retry_wait_ms", double(retries.first_retry.count()),
                 "ms, doubling to 10 ms (the program's: 1 s to 30 s)", 0);
    bench::print("replay_rounds", options.rounds, "", 0);
    bench::print_text("replay_statements_match", same_statements ? "yes (every side, every round)" : "NO");
    bench::print_text("replay_tables_match", same_tables ? "yes" : "NO");
    bench::print("replay_seconds", bench::median(sides[0].seconds), "s (from the server's first answer)", 2);
    bench::print("replay_events_per_s", n / bench::median(sides[0].seconds), "events/s", 0);
    bench::print("replay_plain_events_per_s", n / bench::median(sides[1].seconds), "events/s", 0);
    bench::print("replay_over_plain_rate", rate_ratio(sides[0], sides[1]), "(goal >= 1)", 3);
    if (options.data_parent == default_disk_parent())
        bench::print("replay_over_plain_disk", rate_ratio(sides[0], sides[1]), "(goal >= 2)", 3);
    if (options.direct) {
        bench::print("direct_events_per_s", n / bench::median(sides[2].seconds), "events/s (no outage)", 0);
        bench::print("direct_over_plain_rate", rate_ratio(sides[2], sides[1]), "", 3);
    }
    // This process's own work per event: the server's is the same for every side.
    for (const Side &side : sides)
        std::printf("%s_cpu_us_per_event: %.1f us (this process)\n", side.name,
                    bench::median(side.cpu_seconds) * 1e6 / n);
    return true;
}

} // namespace

int run_bench(int argc, char *argv[]);

int main(int argc, char *argv[]) { return run_guarded("bench_outage", run_bench, argc, argv); }

int run_bench(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const Options options = parse_options(app.arguments());

    const std::unique_ptr<BenchServer> started = start_bench_server("bench_outage", options.data_parent);
    if (!started)
        return 1;
    BenchServer &server = *started;
    const bool stall_ok = feed_stall(options, server);
    const bool replay_ok = replay(options, server);
    return stall_ok && replay_ok ? 0 : 1;
}
