// What one feed event costs the main thread as more pilots are online: the intake decodes it,
// shows it (ServerStatus) and hands the change of the roster to the page's live status, while a
// reader on another thread takes snapshots as the page's visitors do. The figure is the main
// thread's own CPU time per event with 1,000 pilots online over that with 10: an event must
// not cost more because more pilots are online.
//
//   bench_roster [--events N] [--rounds N]
#include "bench/support/bench_support.h"
#include "bench/support/feed_mix.h"
#include "station/feed_intake.h"
#include "web/stats/live_status.h"

#include <QCoreApplication>
#include <QDateTime>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

using namespace qvt;

namespace {

struct Options {
    int events = 200000;
    int rounds = 5;
};

Options parse_options(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (a == "--events" && has_value)
            options.events = std::max(2, arguments[++i].toInt());
        else if (a == "--rounds" && has_value)
            options.rounds = std::max(1, arguments[++i].toInt());
        else
            std::fprintf(stderr, "ignored argument %s\n", qPrintable(a));
    }
    return options;
}

double thread_cpu_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

QByteArray pilot_text(int pilot, const char *aircraft, char action)
{
    return "Pilot " + QByteArray::number(pilot) + " 1 " + aircraft + ' ' + action;
}

// Main-thread CPU nanoseconds per event with `online` pilots online: each pilot in turn, picked
// at random, leaves and joins again in another aircraft.
double ns_per_event(int online, int events)
{
    FeedIntake intake({std::make_shared<Metrics>(), [] { return QDateTime::currentMSecsSinceEpoch(); },
                       [](QStringView) {}, [](const std::function<void()> &handler) { handler(); }});
    LiveStatus live;
    live.set_roster(intake.roster());
    // As the page's status follows a station's feed.
    QObject::connect(&intake, &FeedIntake::roster_changed, [&live](const RosterChange &c) { live.change_roster(c); });
    QObject::connect(&intake, &FeedIntake::players_changed, [&live](std::int32_t n) { live.set_players(n); });

    intake.skyvex_connected("bench");
    for (int i = 0; i < online; ++i)
        intake.skyvex_read(pilot_text(i, "Yak-3", '1'));

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> snapshots{0};
    std::thread reader([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            const LiveSnapshot seen = live.snapshot();
            snapshots.fetch_add(seen.roster ? 1 : 0, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    Lcg lcg(20261218);
    const double start = thread_cpu_ns();
    for (int e = 0; e + 1 < events; e += 2) {
        const int pilot = int(lcg.below(std::uint32_t(online)));
        intake.skyvex_read(pilot_text(pilot, "Yak-3", '0'));
        intake.skyvex_read(pilot_text(pilot, (e & 2) ? "La-5" : "Yak-3", '1'));
    }
    const double spent = thread_cpu_ns() - start;
    stop = true;
    reader.join();
    if (intake.players() != online)
        std::fprintf(stderr, "the roster lost track: %d online, %d expected\n", intake.players(), online);
    return spent / double(events - events % 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parse_options(app.arguments());
    std::vector<double> few, many;
    for (int round = 0; round < options.rounds; ++round) {
        few.push_back(ns_per_event(10, options.events));
        many.push_back(ns_per_event(1000, options.events));
    }
    const double few_ns = bench::median(few), many_ns = bench::median(many);
    bench::print("roster_event_ns_10_online", few_ns, "ns", 0);
    bench::print("roster_event_ns_1000_online", many_ns, "ns", 0);
    bench::print("roster_cost_ratio", many_ns / few_ns, "", 2);
    return 0;
}
