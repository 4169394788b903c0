// Texts that TCP joins: a game client sends a fixed mix of texts, each in a write of its own,
// at a steady rate (500 a second by default: a burst of joins when a mission starts) while the
// window mirrors them into the bench server. Reads that hold several texts are split again
// where every piece is a whole message; what cannot be split stays whole. After the run every
// name and aircraft in `online` and `history` must be one the mix sent: a name that is two
// texts run together, or a mission path taken for a pilot, is counted as garbled.
//
//   bench_joined [--texts N] [--rate N] [--disk | --data-parent DIR]
#include "bench/support/bench_db.h"
#include "bench/support/bench_server.h"
#include "bench/support/bench_support.h"
#include "bench/support/feed_mix.h"
#include "bench/support/game_client.h"
#include "tests/support/station_probe.h"
#include "tests/support/window_probe.h"
#include "text/bytes.h"
#include "text/printable.h"

#include <QApplication>
#include <QSet>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace qvt;

namespace {

using namespace std::chrono_literals;

struct Options {
    int texts = 20000;
    int rate = 500; // texts a second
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
        else if (a == "--rate" && has_value)
            options.rate = std::max(1, arguments[++i].toInt());
        else if (a == "--disk")
            options.data_parent = default_disk_parent();
        else if (a == "--data-parent" && has_value)
            options.data_parent = arguments[++i];
        else
            std::fprintf(stderr, "ignored argument %s\n", qPrintable(a));
    }
    return options;
}

// The names and aircraft the texts hold, each text decoded on its own.
struct Sent {
    QSet<QByteArray> names;
    QSet<QByteArray> aircraft;
};

Sent decoded_one_by_one(const std::vector<QByteArray> &texts)
{
    Sent sent;
    for (const QByteArray &text : texts) {
        FeedMessage event;
        if (!decode_feed_text(text, event) ||
            (event.kind != FeedMessage::Kind::Join && event.kind != FeedMessage::Kind::Leave))
            continue;
        sent.names.insert(bytes(event.pilot.name.view()).toByteArray());
        sent.aircraft.insert(bytes(event.pilot.aircraft.view()).toByteArray());
    }
    return sent;
}

// Values of a column that the texts never sent, with the first few shown.
int count_strangers(Connection &db, const char *sql, const QSet<QByteArray> &known, const char *what)
{
    int strangers = 0;
    for (const Row &row : db.select(sql)) {
        const QByteArray value = row.at(0).value_or(QByteArray());
        if (known.contains(value))
            continue;
        if (strangers++ < 3)
            std::fprintf(stderr, "garbled %s: %s\n", what, printable_field(chars(value)).c_str());
    }
    return strangers;
}

} // namespace

int run_bench(int argc, char *argv[]);

int main(int argc, char *argv[]) { return run_guarded("bench_joined", run_bench, argc, argv); }

int run_bench(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const Options options = parse_options(app.arguments());

    const std::unique_ptr<BenchServer> started = start_bench_server("bench_joined", options.data_parent);
    if (!started)
        return 1;
    BenchServer &server = *started;
    BenchAdmin admin(server.settings());

    ProgramFolder folder(server.settings());
    TForm1 form(folder.environment(), &folder.dialogs);
    if (!window_started(form, "bench_joined"))
        return 1;

    const std::vector<QByteArray> texts = make_feed_mix(options.texts, 20241215);
    const Sent sent = decoded_one_by_one(texts);
    qsizetype bytes_sent = 0;
    for (const QByteArray &text : texts)
        bytes_sent += text.size();
    qsizetype bytes_read = 0;
    std::int64_t reads = 0;
    bool named = false;
    QObject::connect(&WindowProbe(form).server(), &FeedListener::connected, [&] { named = true; });
    QObject::connect(&WindowProbe(form).server(), &FeedListener::text_received, [&](const QByteArray &text) {
        ++reads;
        bytes_read += text.size();
    });

    GameClient client(WindowProbe(form).server().port());
    if (!client.connected() || !bench::run_until([&] { return named; }, 10s)) {
        std::fprintf(stderr, "bench_joined: the feed connection was not taken\n");
        return 1;
    }
    const std::uint64_t split_before = WindowProbe(form).station().feed().split_texts();
    std::atomic<bool> sending{true};
    std::atomic<bool> send_failed{false};
    const auto start = bench::Clock::now();
    std::thread sender([&] {
        // On a schedule rather than a pause after each write, so that the rate holds whatever
        // a write costs.
        const auto step = std::chrono::nanoseconds(1'000'000'000 / options.rate);
        auto next = bench::Clock::now();
        for (const QByteArray &text : texts) {
            if (!client.send_text(text)) {
                send_failed = true;
                break;
            }
            next += step;
            std::this_thread::sleep_until(next);
        }
        sending = false;
    });
    const bool all_read = bench::run_until([&] { return !sending && (send_failed || bytes_read >= bytes_sent); },
                                           std::chrono::seconds(60 + options.texts / options.rate * 2));
    const double seconds = bench::seconds_since(start);
    sender.join();
    const bool written = bench::run_until(
        [&] {
            return StationProbe(WindowProbe(form).station()).held_events() == 0 &&
                   StationProbe(WindowProbe(form).station()).wait_for_database(1ms);
        },
        300s);

    Connection &db = admin.connection();
    const int online_names = count_strangers(db, "SELECT name FROM online", sent.names, "name in online");
    const int online_aircraft = count_strangers(db, "SELECT aircraft FROM online", sent.aircraft, "aircraft in online");
    const int history_names = count_strangers(db, "SELECT DISTINCT name FROM history", sent.names, "name in history");
    const int history_aircraft =
        count_strangers(db, "SELECT DISTINCT aircraft FROM history", sent.aircraft, "aircraft in history");

    bench::print("joined_texts_sent", double(texts.size()), "texts", 0);
    bench::print("joined_rate", double(texts.size()) / seconds, "texts/s (sent)", 0);
    bench::print_text("joined_all_read", all_read && !send_failed ? "yes" : "NO");
    bench::print_text("joined_all_written", written ? "yes" : "NO");
    bench::print("joined_reads", double(reads), "reads", 0);
    bench::print("joined_reads_holding_several",
                 double(WindowProbe(form).station().feed().split_texts() - split_before),
                 "(reads split into whole messages)", 0);
    bench::print("joined_texts_read_together", double(std::max<std::int64_t>(0, std::int64_t(texts.size()) - reads)),
                 "(texts that arrived in another text's read)", 0);
    bench::print("garbled_names_online", online_names + online_aircraft, "(goal 0)", 0);
    bench::print("garbled_names_history", history_names + history_aircraft, "(goal 0)", 0);
    bench::print("window_reported_errors", folder.dialogs.errors, "", 0);
    return 0;
}
