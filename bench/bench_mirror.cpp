// The mirror's cost over the database's: a fixed mix of feed texts applied through the
// window's read entry (decoding on the main thread, the hand-off to the database worker, its
// statements, the status labels, the event log and its view, one event-loop turn per text as
// when each text arrives on its own), against a plain loop that sends the identical statements
// through Connector/C, each committed on its own, and does nothing else. The window's time runs
// until the worker has written every text. The statements of the plain loop are the program's
// own, recorded by the server's general log from the worker's connection, less the brackets of
// the worker's group commits: the plain loop is the one-commit-per-statement client that group
// commit is measured against.
// The main thread hands the texts over far faster than the worker writes them
// (window_handed_over_s), so the window's event loop is off the path: repainting less often
// would change nothing, and no side measures it any more.
// A third side locates the cost: mirror_direct decodes each text and runs Mirror::apply on the
// calling thread with a connection of its own (no worker, no window), so that the window
// against it is the cost of the hand-off and of what the window shows.
// Every side is checked to send as many statements as recorded and to leave the same rows,
// pilot_totals among them; mirror_direct writes each event on its own (no group, no multi-row
// statement, a recount per close), so its tables are the reference the groups must match.
// Every text is stamped with the moment it is read, so each flight of the mix is shorter than
// two minutes: statements_per_event is the figure for a stream of short flights.
//
// With --sustain RATE[,RATE…] (and by default on disk: 5000, then 10000 events/s), the window
// is fed the mix at each rate for --sustain-seconds (60) and the worker's backlog (events fed,
// less those written) is sampled every second: a rate is held when in the last half of the
// run the backlog never reached a second of events. sustained_events_per_s is the highest rate
// held.
//
//   bench_mirror [--rounds N] [--events N] [--disk | --data-parent DIR] [--no-direct] [--profile SIDE]
//                [--sustain RATE[,RATE…]] [--sustain-seconds N]
#include "bench/support/bench_db.h"
#include "bench/support/bench_server.h"
#include "bench/support/bench_support.h"
#include "bench/support/feed_mix.h"
#include "db/db_worker.h"
#include "db/mirror_context.h"
#include "db/pilot_totals.h"
#include "tests/support/station_probe.h"
#include "tests/support/window_probe.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>

using namespace qvt;

namespace {

struct Options {
    int rounds = 5;
    int events = 20000;
    QString data_parent = default_tmpfs_parent();
    bool direct = true;
    QString profile; // --profile SIDE: that side alone, once, for a profiler
    std::vector<int> sustain;
    bool sustain_given = false;
    int sustain_seconds = 60;
};

Options parse_options(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == "--rounds" && i + 1 < arguments.size())
            options.rounds = std::max(1, arguments[++i].toInt());
        else if (a == "--events" && i + 1 < arguments.size())
            options.events = std::max(1, arguments[++i].toInt());
        else if (a == "--disk")
            options.data_parent = default_disk_parent();
        else if (a == "--data-parent" && i + 1 < arguments.size())
            options.data_parent = arguments[++i];
        else if (a == "--no-direct")
            options.direct = false;
        else if (a == "--profile" && i + 1 < arguments.size())
            options.profile = arguments[++i];
        else if (a == "--sustain" && i + 1 < arguments.size()) {
            options.sustain_given = true;
            options.sustain.clear();
            for (const QString &rate : arguments[++i].split(',', Qt::SkipEmptyParts))
                if (rate.toInt() > 0)
                    options.sustain.push_back(rate.toInt());
        } else if (a == "--sustain-seconds" && i + 1 < arguments.size())
            options.sustain_seconds = std::max(4, arguments[++i].toInt());
        else
            std::fprintf(stderr, "ignored argument %s\n", qPrintable(a));
    }
    return options;
}

// The direct side's reports: counted, as cheaply as anything can take them.
class CountingReports : public MirrorReports {
public:
    void logged(const QString &) override { ++lines; }
    std::int64_t lines = 0;
};

// The decoding and the statements of one text as the station and the worker would run them,
// on this thread.
void apply_direct(Mirror &mirror, MirrorContext &context, const QByteArray &text)
{
    FeedMessage message;
    message.at_ms = QDateTime::currentMSecsSinceEpoch();
    if (!decode_feed_text(text, message))
        return;
    if (auto event = MirrorEvent::from_feed(message, true)) {
        context.stamp(*event);
        mirror.apply(*event);
    }
}

// One read of the listener, handed to the window's station as the listener hands it.
void feed_read(TForm1 &form, const QByteArray &text) { WindowProbe(form).station().feed().skyvex_read(text); }

// The window's side ends once the worker has written every text and the window has shown
// what it reported. A worker that does not get there is a failed run, not a figure; it is
// thrown so that the bench server is still stopped on the way out.
void finish_writing(TForm1 &form)
{
    if (!StationProbe(WindowProbe(form).station()).wait_for_database(std::chrono::minutes(10)))
        throw std::runtime_error("the worker did not write the texts within 10 minutes");
    bench::drain_events();
}

struct Side {
    Side(const char *name, std::function<void()> run) : name(name), run(std::move(run)) {}
    const char *name;
    std::function<void()> run;
    std::vector<double> seconds;
    std::vector<double> cpu_seconds;    // this process, every thread: the database's work is not in it
    std::vector<double> system_seconds; // the part of it in the kernel (sockets, mostly)
    std::vector<std::int64_t> statements;
    std::vector<QByteArray> fingerprints;
    std::vector<QByteArray> totals;
};

// The tables the mix writes, pilot_totals and its notes included, emptied between runs.
void reset_all(BenchAdmin &admin)
{
    admin.reset_tables();
    admin.connection().execute("TRUNCATE TABLE pilot_totals;");
    admin.connection().execute("TRUNCATE TABLE pilot_changes;");
}

// Every statement the server ran for its clients, as its Com_* counters count them (a multi-row
// UPDATE or DELETE, a REPLACE … SELECT and a SET among them), less transaction brackets and
// SHOW, which is how they are read.
std::int64_t all_statements(BenchAdmin &admin)
{
    std::int64_t sum = 0;
    for (const Row &row : admin.connection().select(
             "SHOW GLOBAL STATUS WHERE Variable_name LIKE 'Com\\_%' AND Variable_name NOT LIKE 'Com\\_show\\_%' "
             "AND Variable_name NOT IN ('Com_begin', 'Com_commit', 'Com_rollback');"))
        sum += row.at(1).value_or("0").toLongLong();
    return sum;
}

QByteArray totals_fingerprint(BenchAdmin &admin)
{
    QByteArray all;
    for (const Row &row : admin.connection().select("SELECT * FROM pilot_totals ORDER BY name;")) {
        for (const auto &cell : row)
            all += cell.value_or("NULL") + '|';
        all += '\n';
    }
    return QCryptographicHash::hash(all, QCryptographicHash::Sha1).toHex().left(12);
}

// Feeds the window the texts at `rate` per second for `seconds`, one event-loop turn per
// 100 texts, and returns the largest backlog met in the last half of the run.
std::int64_t backlog_at_rate(TForm1 &form, const std::vector<QByteArray> &texts, int rate, int seconds)
{
    const StationProbe probe(WindowProbe(form).station());
    const std::uint64_t written_before = probe.written_events();
    std::uint64_t fed = 0;
    std::int64_t worst = 0;
    QElapsedTimer clock;
    clock.start();
    std::int64_t next_sample_ms = 1000;
    while (clock.elapsed() < qint64(seconds) * 1000) {
        const auto due = std::uint64_t(double(clock.nsecsElapsed()) * 1e-9 * rate);
        if (fed >= due) {
            // Ahead of the rate: the core goes to the worker and the server, not to a spin.
            QThread::usleep(500);
            continue;
        }
        for (int n = 0; fed < due && n < 100; ++n, ++fed)
            feed_read(form, texts[fed % texts.size()]);
        QCoreApplication::processEvents();
        if (clock.elapsed() >= next_sample_ms) {
            next_sample_ms += 1000;
            const auto backlog = std::int64_t(fed) - std::int64_t(probe.written_events() - written_before);
            if (clock.elapsed() >= qint64(seconds) * 500)
                worst = std::max(worst, backlog);
        }
    }
    finish_writing(form);
    return worst;
}

// The same texts as a backlog of events 20 s apart (the worker's groups of 256), so that most
// flights last minutes, survive their close and are summed: the statements per event where the
// totals are recounted, beside the short flights of the window's run.
void print_long_flights(BenchServer &server, BenchAdmin &admin, const std::vector<QByteArray> &texts)
{
    Connection connection(server.settings());
    CountingReports reports;
    DbWorker worker(connection, reports, {});
    worker.start();
    const qint64 first = QDateTime::currentMSecsSinceEpoch() - qint64(texts.size()) * 20'000;
    std::vector<MirrorEvent> events;
    MirrorContext context; // as the worker stamps them, for the reference written alone
    for (const QByteArray &text : texts) {
        FeedMessage message;
        message.at_ms = first + qint64(events.size()) * 20'000;
        if (decode_feed_text(text, message))
            if (auto event = MirrorEvent::from_feed(message, true)) {
                context.stamp(*event);
                events.push_back(*event);
            }
    }
    // The reference: each event on its own, as a failed group is written again.
    reset_all(admin);
    {
        Connection alone(server.settings());
        CountingReports alone_reports;
        Mirror mirror(alone, alone_reports);
        for (const MirrorEvent &event : events)
            mirror.apply(event);
    }
    const QByteArray reference = admin.fingerprint() + totals_fingerprint(admin);
    reset_all(admin);
    worker.post(events.front()); // the session's clock and mark, outside the count
    if (!worker.flush(std::chrono::minutes(1)))
        throw std::runtime_error("the worker did not write the first event");
    const std::int64_t before = all_statements(admin);
    for (std::size_t i = 1; i < events.size(); ++i)
        worker.post(events[i]);
    if (!worker.flush(std::chrono::minutes(10)))
        throw std::runtime_error("the worker did not write the backlog within 10 minutes");
    const std::int64_t sent = all_statements(admin) - before;
    const auto pilots = admin.connection().select("SELECT COUNT(*) FROM pilot_totals;");
    bench::print("statements_per_event_long_flights", double(sent) / double(events.size() - 1),
                 "(a backlog of the texts 20 s apart: most flights kept and summed)", 3);
    bench::print("long_flights_pilots_summed", pilots.at(0).at(0).value_or("0").toDouble(), "pilots", 0);
    bench::print_text("long_flights_tables_match", admin.fingerprint() + totals_fingerprint(admin) == reference
                                                       ? "yes (as each event alone)"
                                                       : "NO");
    bench::print("long_flights_totals_disagreeing", double(pilot_totals::recount_everything(admin.connection())),
                 "pilots (goal 0: every row as its flights sum)", 0);
}

} // namespace

int run_bench(int argc, char *argv[]);

int main(int argc, char *argv[]) { return run_guarded("bench_mirror", run_bench, argc, argv); }

int run_bench(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const Options options = parse_options(app.arguments());

    const std::unique_ptr<BenchServer> started = start_bench_server("bench_mirror", options.data_parent);
    if (!started)
        return 1;
    BenchServer &server = *started;
    BenchAdmin admin(server.settings());
    bench::print_text(
        "db_flush_log_at_trx_commit",
        QString::fromLatin1(
            admin.connection().select("SELECT @@innodb_flush_log_at_trx_commit;").at(0).at(0).value_or("?")));

    FeedMixCounts counts;
    std::vector<QByteArray> texts = make_feed_mix(options.events, 20240601, &counts);
    std::printf("feed_mix: %d texts: %d joins, %d rejoins, %d leaves, %d mission loads; history on\n",
                int(texts.size()), counts.joins, counts.rejoins, counts.leaves, counts.missions);
    QByteArray first_join;
    for (const QByteArray &text : texts) {
        FeedMessage message;
        if (decode_feed_text(text, message) && message.kind == FeedMessage::Kind::Join) {
            first_join = text;
            break;
        }
    }

    // The program, as started from its main.ini: TCP to the bench server, history on.
    ProgramFolder folder(server.settings());
    TForm1 form(folder.environment(), &folder.dialogs);
    if (!window_started(form, "bench_mirror"))
        return 1;

    // The direct side: the same decoding and mirror, its own connection, no worker.
    Connection direct_connection(server.settings());
    direct_connection.open();
    CountingReports direct_reports;

    // Warm-up: each connection asks the server's clock once, at its first flight record; that
    // query is the session's, not the texts', and stays out of the recording and the counts.
    feed_read(form, first_join);
    StationProbe(WindowProbe(form).station()).wait_for_database();
    {
        Mirror mirror(direct_connection, direct_reports);
        MirrorContext context;
        apply_direct(mirror, context, first_join);
    }
    reset_all(admin);

    // Recording run: the program's statements as the server received them. Only the worker's
    // connection sends any while it lasts.
    admin.start_general_log(server.data_folder() + "/general.log");
    for (const QByteArray &text : texts) {
        feed_read(form, text);
        QCoreApplication::processEvents();
    }
    finish_writing(form);
    const auto recorded = admin.stop_general_log();
    if (recorded.size() != 1) {
        std::fprintf(stderr, "bench_mirror: statements from %d connections were recorded, not one\n",
                     int(recorded.size()));
        return 1;
    }
    // The plain loop sends the program's statements as a client without group commit would:
    // each one committed on its own, which is what every event cost before the worker grouped them.
    const std::vector<QByteArray> &with_brackets = recorded.begin()->second;
    const std::vector<QByteArray> statements = one_commit_each(with_brackets);
    const auto clock_queries = std::count_if(statements.begin(), statements.end(),
                                             [](const QByteArray &sql) { return sql.contains("NOW(3)"); });
    const auto commits = std::count_if(with_brackets.begin(), with_brackets.end(), [](const QByteArray &sql) {
        const QByteArray text = sql.trimmed().toUpper();
        return text == "COMMIT" || text.endsWith(";COMMIT;");
    });
    const QByteArray reference = admin.fingerprint();
    const QByteArray reference_totals = totals_fingerprint(admin);
    bench::print_text("tables_fingerprint", QString::fromLatin1(reference));
    bench::print_text("totals_fingerprint", QString::fromLatin1(reference_totals));
    bench::print("statements_recorded", double(statements.size()), "statements (transaction brackets left out)", 0);
    bench::print("group_commits_recorded", double(commits), "(the worker's transactions in the recording run)", 0);
    bench::print("texts_sent_recorded", double(with_brackets.size()), "(the worker's round trips for statements)", 0);
    bench::print("statements_per_event", double(statements.size()) / double(texts.size()), "", 3);
    bench::print("clock_queries_recorded", double(clock_queries), "(0: the warm-up took them)", 0);

    PlainClient plain(server.settings());
    // The plain loop's session says it is the mirror's, as the program's does once per session,
    // so that the triggers on history leave its writes alone too.
    std::vector<QByteArray> plain_statements{"SET @skyvex_mirror = 1"};
    plain_statements.insert(plain_statements.end(), statements.begin(), statements.end());
    int plain_refused = 0;

    std::vector<Side> sides;
    // How long the main thread took to hand every text over: whether the window's side waits
    // on the feed's thread or on the worker.
    std::vector<double> window_handed_over_s;
    sides.emplace_back("window", [&] {
        const auto start = bench::Clock::now();
        for (const QByteArray &text : texts) {
            feed_read(form, text);
            // Each text arrives in a read of its own: one event-loop turn each.
            QCoreApplication::processEvents();
        }
        window_handed_over_s.push_back(bench::seconds_since(start));
        finish_writing(form);
    });
    sides.emplace_back("plain", [&] { plain_refused = plain.run(plain_statements); });
    if (options.direct)
        sides.emplace_back("mirror_direct", [&] {
            Mirror mirror(direct_connection, direct_reports);
            MirrorContext context;
            for (const QByteArray &text : texts)
                apply_direct(mirror, context, text);
        });

    if (!options.profile.isEmpty()) {
        for (Side &side : sides)
            if (options.profile == QLatin1String(side.name)) {
                reset_all(admin);
                side.run();
                std::printf("profile run done: %d texts, side %s\n", int(texts.size()), side.name);
                return 0;
            }
        std::fprintf(stderr, "no side %s\n", qPrintable(options.profile));
        return 1;
    }
    for (int round = 0; round < options.rounds; ++round) {
        // Alternate the order so that drift in the server's state favours neither side.
        std::vector<Side *> order;
        for (Side &side : sides)
            order.push_back(&side);
        if (round % 2)
            std::reverse(order.begin(), order.end());
        for (Side *side : order) {
            reset_all(admin);
            const std::int64_t before = all_statements(admin);
            const double cpu_start = bench::process_cpu_seconds();
            const double system_start = bench::process_cpu_split().system;
            const auto start = bench::Clock::now();
            side->run();
            side->seconds.push_back(bench::seconds_since(start));
            side->cpu_seconds.push_back(bench::process_cpu_seconds() - cpu_start);
            side->system_seconds.push_back(bench::process_cpu_split().system - system_start);
            side->statements.push_back(all_statements(admin) - before);
            side->fingerprints.push_back(admin.fingerprint());
            side->totals.push_back(totals_fingerprint(admin));
        }
        std::fprintf(stderr, "round %d:", round + 1);
        for (const Side &side : sides)
            std::fprintf(stderr, " %s %.3f s (cpu %.3f s)", side.name, side.seconds.back(), side.cpu_seconds.back());
        std::fprintf(stderr, "\n");
    }

    // The plain loop sends what was recorded. The counters are the server's, so they also take
    // the idle station's totals check (four reads every 15 s) while the plain loop runs. The
    // window's groups form as the worker meets the texts, so its multi-row runs, and with them
    // its count, differ a little from round to round.
    bool same_statements = true, same_tables = true;
    std::vector<double> window_statements;
    std::int64_t plain_counted = 0;
    for (const Side &side : sides) {
        for (std::size_t round = 0; round < side.statements.size(); ++round) {
            const std::int64_t n = side.statements[round];
            if (std::string_view(side.name) == "plain") {
                plain_counted = n;
                const std::int64_t checks = 4 * (std::int64_t(side.seconds[round] / 15.0) + 1);
                const std::int64_t beyond = n - std::int64_t(plain_statements.size());
                same_statements = same_statements && beyond >= 0 && beyond <= checks && beyond % 4 == 0;
            } else if (std::string_view(side.name) == "window") {
                window_statements.push_back(double(n));
            }
        }
        for (const QByteArray &f : side.fingerprints)
            same_tables = same_tables && f == reference;
        for (const QByteArray &f : side.totals)
            same_tables = same_tables && f == reference_totals;
    }
    std::map<std::string, double> rate;
    for (const Side &side : sides)
        rate[side.name] = double(texts.size()) / bench::median(side.seconds);
    // Each round's ratio pairs two runs taken seconds apart: the median of those is steadier
    // than a ratio of medians on a machine whose load drifts.
    auto ratios_of = [&](size_t side, size_t base) {
        std::vector<double> ratios;
        for (int round = 0; round < options.rounds; ++round)
            ratios.push_back(sides[side].seconds[size_t(round)] / sides[base].seconds[size_t(round)]);
        return ratios;
    };
    const std::vector<double> ratios = ratios_of(0, 1);

    bench::print("rounds", options.rounds, "", 0);
    const bool on_disk = options.data_parent == default_disk_parent();
    std::vector<int> rates = options.sustain;
    if (!options.sustain_given && on_disk)
        rates = {5000, 10000};
    if (!rates.empty()) {
        int held = 0;
        for (const int rate : rates) {
            const std::int64_t worst = backlog_at_rate(form, texts, rate, options.sustain_seconds);
            std::printf("backlog_at_%d_per_s: %lld events (largest in the run's second half)\n", rate,
                        (long long)worst);
            if (worst >= rate)
                break;
            held = rate;
        }
        bench::print(on_disk ? "sustained_events_per_s_disk" : "sustained_events_per_s_tmpfs", held,
                     on_disk ? "events/s (goal >= 5000; the highest rate tried whose backlog stayed under a second)"
                             : "events/s (the highest rate tried whose backlog stayed under a second)",
                     0);
    }
    print_long_flights(server, admin, texts);
    bench::print_text("statements_match", same_statements
                                              ? "yes (the plain loop, every round, beside the station's checks)"
                                              : "NO (the plain loop ran " + QString::number(plain_counted) + " of " +
                                                    QString::number(plain_statements.size()) + ")");
    bench::print("window_statements_per_event", bench::median(window_statements) / double(texts.size()),
                 "(median of the rounds)", 3);
    if (options.direct)
        bench::print(
            "mirror_direct_statements_per_event",
            double(bench::median(std::vector<double>(sides[2].statements.begin(), sides[2].statements.end()))) /
                double(texts.size()),
            "(each event on its own: no group, no multi-row statement)", 3);
    bench::print_text("tables_match", same_tables ? "yes" : "NO");
    bench::print("plain_refused_statements", plain_refused, "statements", 0);
    bench::print("window_reported_errors", folder.dialogs.errors, "", 0);
    bench::print("mirror_events_per_s", rate["window"], "events/s", 0);
    bench::print("plain_events_per_s", rate["plain"], "events/s", 0);
    bench::print("plain_statements_per_s", rate["plain"] * double(statements.size()) / double(texts.size()),
                 "statements/s", 0);
    bench::print("mirror_overhead_ratio", bench::median(ratios), "(goal <= 1.05)", 3);
    // The same ratio under the name the group-commit goal uses: the program's time over the
    // plain per-statement loop's.
    bench::print(on_disk ? "mirror_over_plain_disk" : "mirror_over_plain_tmpfs", bench::median(ratios),
                 on_disk ? "(goal <= 0.5)" : "(goal <= 1.0)", 3);
    if (options.direct) {
        bench::print("mirror_direct_events_per_s", rate["mirror_direct"], "events/s", 0);
        bench::print("mirror_direct_overhead_ratio", bench::median(ratios_of(2, 1)),
                     "(Mirror::apply on this thread, no worker, no window)", 3);
        bench::print("window_over_direct_ratio", bench::median(ratios_of(0, 2)),
                     "(the hand-off to the worker and what the window shows)", 3);
    }
    bench::print("window_handed_over_s", bench::median(window_handed_over_s),
                 "s (median; the main thread's loop over the texts, before the wait for the worker)", 3);
    for (const Side &side : sides)
        std::printf("%s_cpu_us_per_event: %.1f us (this process; %.1f us of it in the kernel)\n", side.name,
                    bench::median(side.cpu_seconds) * 1e6 / double(texts.size()),
                    bench::median(side.system_seconds) * 1e6 / double(texts.size()));
    std::printf("ratios_per_round:");
    for (double r : ratios)
        std::printf(" %.3f", r);
    std::printf("\n");
    return 0;
}
