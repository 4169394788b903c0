// Notifications of every event to an endpoint that takes 5 s to answer, against the same run
// without them, the database a throwaway MariaDB in tmpfs:
//   notify_feed_stall_ms_max   the longest the feed's event loop goes unserved while a game
//                              server sends a text every 2 ms for a while (a 1 ms timer on that
//                              thread notes it); without notifications, then with them.
//   notify_mirror_events_per_s a burst of joins and leaves handed to the station at once,
//                              until the worker has written them all; without, then with.
//   notify_endless_answer_rss_growth_mb  how much the process grows while 10 messages go to an
//                              endpoint that answers 200 and then a body without end, as fast
//                              as it is read (goal: a few MB at most, whatever the body).
//
//   bench_notify [--seconds S] [--events N]
#include "bench/support/bench_server.h"
#include "bench/support/bench_support.h"
#include "notify/notifier.h"
#include "notify/station_notify.h"
#include "station/station.h"
#include "tests/support/station_probe.h"
#include "tests/support/test_common.h"
#include "tests/support/webhook_sink.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace qvt;

namespace {

struct Options {
    double seconds = 5;
    int events = 3000;
};

Options parse_options(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--seconds")
            options.seconds = std::max(0.5, arguments[i + 1].toDouble());
        else if (arguments[i] == "--events")
            options.events = std::max(100, arguments[i + 1].toInt());
        else
            std::fprintf(stderr, "ignored argument %s\n", qPrintable(arguments[i]));
    }
    return options;
}

QByteArray text_number(int n) { return "P" + QByteArray::number(n % 200) + (n % 3 ? " 1 Yak-9 1" : " 1 Yak-9 0"); }

// A game server on a thread of its own: one text per write, every 2 ms, until told to stop.
int play_game_server(quint16 port, const std::atomic<bool> &stop)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
        qFatal("cannot connect to the feed's port");
    int sent = 0;
    while (!stop) {
        const QByteArray text = text_number(sent);
        if (::send(fd, text.constData(), size_t(text.size()), MSG_NOSIGNAL) != text.size())
            break;
        ++sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
    return sent;
}

void run_loop_for(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// One run of the whole station, with or without notifications to the slow sink.
void measure(const DbSettings &database, WebhookSink *sink, const Options &options)
{
    QTemporaryDir folder;
    StartupEnvironment env;
    env.settings_folder = folder.path();
    env.password_key_path = folder.filePath("key");
    env.database = database;
    Settings settings;
    settings.host = database.host;
    settings.user = database.user;
    settings.port = "0";
    settings.use_history = true;
    if (sink) {
        settings.notify_url = sink->url().toEncoded();
        settings.notify_events = "server,mission,join,leave,database";
    }
    Station station(env);
    station.start(settings);
    std::optional<StationNotify> notify;
    if (sink)
        notify.emplace(station);
    if (!station.feed().server.is_open() || (sink && !notify->is_running()))
        qFatal("the station or its notifications did not start");
    const char *tag = sink ? "with" : "without";

    std::atomic<bool> stop = false;
    int sent = 0;
    std::thread game([&] { sent = play_game_server(station.feed().server.port(), stop); });
    double longest_ms = 0;
    auto last = bench::Clock::now();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = bench::Clock::now();
        longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    tick.start(1);
    run_loop_for(options.seconds);
    tick.stop();
    stop = true;
    game.join();
    run_loop_for(0.3); // the last texts are read
    StationProbe(station).wait_for_database(std::chrono::seconds(120));
    std::printf("notify_feed_stall_ms_max_%s: %.1f ms (goal <= 50; %d texts)\n", tag, longest_ms, sent);

    const auto start = bench::Clock::now();
    for (int i = 0; i < options.events; ++i)
        station.feed().skyvex_read(text_number(i));
    StationProbe(station).wait_for_database(std::chrono::seconds(300));
    std::printf("notify_mirror_events_per_s_%s: %.0f events/s\n", tag,
                double(options.events) / bench::seconds_since(start));
    if (sink)
        std::printf("notify_messages_received: %lld (endpoint answering after 5 s)\n",
                    static_cast<long long>(sink->received().size()));
    std::fflush(stdout);
    station.shutdown(false);
}

// Ten messages, one at a time, to an endpoint whose answers never end; resident memory noted
// every 10 ms meanwhile.
void measure_endless_answer()
{
    WebhookSink sink(WebhookSink::Mode::Endless);
    auto metrics = std::make_shared<Metrics>();
    NotifySetup setup;
    setup.enabled = true;
    setup.url = sink.url();
    setup.server = "bench";
    Notifier::Options options;
    options.coalesce = std::chrono::milliseconds(10);
    Notifier notifier(setup, metrics, options);
    const std::int64_t before = bench::resident_bytes();
    std::int64_t most = before;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] { most = std::max(most, bench::resident_bytes()); });
    look.start(10);
    const auto start = bench::Clock::now();
    for (std::uint64_t sent = 0; sent < 10 && bench::seconds_since(start) < 60;) {
        notifier.post({Notice::Kind::Join, "Pilot", QDateTime::currentMSecsSinceEpoch()});
        while (metrics->notifications_sent() + metrics->notifications_failed() == sent &&
               bench::seconds_since(start) < 60)
            run_loop_for(0.02);
        sent = metrics->notifications_sent() + metrics->notifications_failed();
    }
    look.stop();
    std::printf("notify_endless_answer_rss_growth_mb: %.1f MB (goal <= 8; %llu delivered, %.1f MB streamed at it)\n",
                double(most - before) / 1e6, static_cast<unsigned long long>(metrics->notifications_sent()),
                double(sink.streamed()) / 1e6);
    std::fflush(stdout);
}

int run(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Options options = parse_options(app.arguments());
    measure_endless_answer();
    const auto database = start_bench_server("bench_notify", default_tmpfs_parent());
    if (!database)
        return 1;
    WebhookSink sink(WebhookSink::Mode::Slow);
    sink.set_delay_ms(5000);
    measure(database->settings(), nullptr, options);
    measure(database->settings(), &sink, options);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) { return run_guarded("bench_notify", run, argc, argv); }
