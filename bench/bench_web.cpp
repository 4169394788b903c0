// The statistics page's server under load, in this process on its own thread, against a
// throwaway MariaDB:
//   web_status_*   GET /api/status over a few keep-alive connections at once, for a while:
//                  answers per second and the 99th percentile of one answer's time. Each answer
//                  reads the roster of 20 pilots online from the database.
//   web_metrics_*  GET /metrics the same way: answers per second and the 99th percentile.
//   web_pilots_ms  GET /api/pilots (the top 50 by flight time) over 1,000,000 flights of 10,000
//                  pilots, median of some rounds, each on a new server once its warm-up is over,
//                  so that the totals are read from the database; *_cached_ms the same answer
//                  again, as the server keeps it for a minute. The same for /api/days (which the
//                  warm-up reads).
//   web_days_read_ms, web_days_read_same_zone_ms  the days series' own read (366 days), with the
//                  page in the log's zone and in the database server's.
//   web_warmup_ms, web_page_ms  how long a new server's first reads of what the page shows take,
//                  and the first page asked once they are over (goal <= 30 ms).
//   web_pilots_7d_ms, web_pilots_search_ms  the same for the last 7 days (summed from history)
//                  and for a name search.
//   web_pilot_ms   GET /api/pilot?name= for one pilot of the 10,000 (100 flights); web_pilot_page_ms
//                  its page /pilot/<name>. Goal for /api/pilots and /api/pilot: <= 20 ms.
//   web_pulse_ms, web_missions_ms, web_mission_ms, web_hours_ms  the same for /api/pulse?span=30d,
//                  /api/missions, /api/mission?id= (a run of 100 flights) and /api/hours over
//                  10,000 mission runs and a year of pilots online (goals <= 20 ms first, <= 2 ms
//                  kept); the warm-up reads the runs and the pulse, a run's page is read when asked.
//
//   web_flood_rss_growth_mb  how much this process's resident memory grows while 4 connections
//                  send pipelined requests for --flood-seconds (30 by default) and read nothing:
//                  the server stops reading a connection whose answers pile up unsent.
//
//   feed_stall_ms_max  the longest the feed's event loop goes unserved while 50 clients keep
//                  asking /api/pilots and a game server sends a text every 2 ms: the page's
//                  own thread and connection must leave the feed alone.
//
//   With --big, instead of all the above, on 10,000,000 flights of 100,000 pilots (one of them,
//   "Heavy", with about 300,000), loaded by the server itself in one INSERT ... SELECT with the
//   keys built after, the page in the log's zone (three hours east of UTC) and the database in
//   the machine's:
//   web_big_load_s, web_big_keys_s  the load, and the schema check building history's keys.
//   web_big_warmup_ms  a new server's first reads.
//   web_big_first_ms  the slowest first answer of any route after the warm-up (goal <= 50; a
//                  pilot of a hundred flights for the pilots' routes),
//                  web_big_kept_ms the slowest second one (goal <= 5); every answer must be 200.
//   web_big_heavy_*  Heavy's page, first and far in.
//   web_status_p99_under_pilot_walk_ms  /api/status from 50 clients while one client walks
//                  Heavy's pages one after another (goal <= 5), and the pages it walked.
//
//   bench_web [--seconds S] [--connections N] [--rows N] [--rounds N] [--flood-seconds S] [--big]
//             [--big-port P]   (--big on a server already loaded by --big, its load skipped)
#include "bench/support/bench_server.h"
#include "bench/support/bench_support.h"
#include "db/pilot_totals.h"
#include "db/schema_check.h"
#include "station/station.h"
#include "tests/support/station_probe.h"
#include "tests/support/test_common.h"
#include "web/station_web.h"
#include "web/stats/stats_queries.h"
#include "web/stats_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QTcpSocket>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace qvt;

namespace {

struct Options {
    double seconds = 5;
    int connections = 4;
    int rows = 1000000;
    int rounds = 5;
    double flood_seconds = 30;
    bool big = false;
    unsigned big_port = 0; // a server an earlier --big run left loaded, on 127.0.0.1
};

Options parse_options(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); i += 2) {
        const QString &a = arguments[i];
        if (a == "--big") {
            options.big = true;
            --i;
            continue;
        }
        if (i + 1 >= arguments.size())
            std::fprintf(stderr, "ignored argument %s\n", qPrintable(a));
        else if (a == "--seconds")
            options.seconds = std::max(0.5, arguments[i + 1].toDouble());
        else if (a == "--connections")
            options.connections = std::max(1, arguments[i + 1].toInt());
        else if (a == "--rows")
            options.rows = std::max(1, arguments[i + 1].toInt());
        else if (a == "--rounds")
            options.rounds = std::max(1, arguments[i + 1].toInt());
        else if (a == "--big-port")
            options.big_port = arguments[i + 1].toUInt();
        else if (a == "--flood-seconds")
            options.flood_seconds = std::max(1.0, arguments[i + 1].toDouble());
        else
            std::fprintf(stderr, "ignored argument %s\n", qPrintable(a));
    }
    return options;
}

// One keep-alive connection with one request in flight at a time.
struct Client {
    int fd = -1;
    QByteArray in;
    bench::Clock::time_point sent;
};

// `from`: 0 for the system's choice, else the local address 127.0.1.from, so that many clients
// stay within the page's connections per address as visitors from many places would.
int connect_to(quint16 port, int from = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from > 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl((127u << 24) | (1u << 8) | unsigned(from));
        if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
            qFatal("cannot bind to 127.0.1.%d", from);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        qFatal("cannot connect to the statistics server");
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// True once `in` holds one whole answer; it is then removed from `in`.
bool take_answer(QByteArray &in)
{
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const qsizetype at = in.indexOf("Content-Length: ");
    const qsizetype length = in.mid(at + 16, in.indexOf("\r\n", at) - at - 16).toLongLong();
    if (!in.startsWith("HTTP/1.1 200 "))
        qFatal("unexpected answer: %s", in.left(80).constData());
    if (in.size() < end + 4 + length)
        return false;
    in.remove(0, end + 4 + length);
    return true;
}

void send_request(Client &client, const QByteArray &request)
{
    client.sent = bench::Clock::now();
    if (::send(client.fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
        qFatal("send failed");
}

// Keeps every connection busy for `seconds`; returns each answer's time in milliseconds.
// With `spread`, each connection comes from an address of its own (connect_to).
std::vector<double> hammer(quint16 port, const QByteArray &target, int connections, double seconds, bool spread = false)
{
    const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<Client> clients(static_cast<size_t>(connections));
    std::vector<pollfd> polls;
    for (Client &client : clients) {
        client.fd = connect_to(port, spread ? int(&client - clients.data()) + 1 : 0);
        polls.push_back({client.fd, POLLIN, 0});
        send_request(client, request);
    }
    std::vector<double> times;
    const auto start = bench::Clock::now();
    char buffer[65536];
    while (bench::seconds_since(start) < seconds) {
        if (::poll(polls.data(), polls.size(), 1000) <= 0)
            continue;
        for (size_t i = 0; i < clients.size(); ++i) {
            if (!(polls[i].revents & POLLIN))
                continue;
            const ssize_t n = ::recv(clients[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // A keep-alive connection ends after its share of requests: a browser opens
                // another, and so does this.
                ::close(clients[i].fd);
                clients[i].fd = polls[i].fd = connect_to(port, spread ? int(i) + 1 : 0);
                clients[i].in.clear();
                send_request(clients[i], request);
                continue;
            }
            clients[i].in.append(buffer, n);
            while (take_answer(clients[i].in)) {
                times.push_back(
                    std::chrono::duration<double, std::milli>(bench::Clock::now() - clients[i].sent).count());
                send_request(clients[i], request);
            }
        }
    }
    for (Client &client : clients)
        ::close(client.fd);
    return times;
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

// Time of one GET answered in full, in milliseconds.
double get_ms(quint16 port, const QByteArray &target)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(5000);
    QByteArray in;
    const auto start = bench::Clock::now();
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    while (socket.waitForReadyRead(60000))
        in += socket.readAll();
    in += socket.readAll();
    const double ms = std::chrono::duration<double, std::milli>(bench::Clock::now() - start).count();
    if (!in.startsWith("HTTP/1.1 200 "))
        qFatal("unexpected answer to %s: %s", target.constData(), in.left(80).constData());
    return ms;
}

void wait_for_warm_up(const StatsServer &server)
{
    while (server.warm_up_ms() < 0)
        QThread::msleep(1); // polls a condition; the figure is the server's own measure
}

// Each round on a new server, once its warm-up is over (so that its reads do not share the
// machine with the one timed): the first answer reads the database unless the warm-up read it,
// and the second is kept.
void time_route(const char *name, const QByteArray &target, const DbSettings &settings, LiveStatus &live, int rounds)
{
    std::vector<double> cold, kept;
    for (int i = 0; i < rounds; ++i) {
        StatsServer server(settings, live);
        server.start(QHostAddress::LocalHost, 0); // throws when it cannot listen
        wait_for_warm_up(server);
        cold.push_back(get_ms(server.port(), target));
        kept.push_back(get_ms(server.port(), target));
    }
    bench::print(name, bench::median(cold), "ms", 1);
    bench::print((QByteArray(name).chopped(3) + "_cached_ms").constData(), bench::median(kept), "ms", 2);
}

// What a visitor meets: each round on a new server, the page asked once its warm-up is over.
void time_page(const DbSettings &settings, LiveStatus &live, int rounds)
{
    std::vector<double> warm_up, first;
    for (int i = 0; i < rounds; ++i) {
        StatsServer server(settings, live);
        server.start(QHostAddress::LocalHost, 0); // throws when it cannot listen
        wait_for_warm_up(server);
        warm_up.push_back(double(server.warm_up_ms()));
        first.push_back(get_ms(server.port(), "/"));
    }
    bench::print("web_warmup_ms", bench::median(warm_up), "ms", 1);
    bench::print("web_page_ms", bench::median(first), "ms", 1);
}

// The days series' own read, as the page makes it once a minute: a year over the flights, with
// the page in the log's zone and with the page in the database server's own (its fast path).
void time_days_read(const DbSettings &settings, int rounds)
{
    const qint64 server_offset_s = Connection(settings).server_clock_offset_ms() / 1000;
    const std::pair<const char *, PageClock> clocks[] = {
        {"web_days_read_ms", PageClock()}, {"web_days_read_same_zone_ms", PageClock(QTimeZone(int(server_offset_s)))}};
    for (const auto &[name, clock] : clocks) {
        StatsQueries queries(settings, clock);
        queries.days(1); // connects and learns the server's clock
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i) {
            const auto start = bench::Clock::now();
            queries.days(StatsQueries::max_days);
            ms.push_back(std::chrono::duration<double, std::milli>(bench::Clock::now() - start).count());
        }
        bench::print(name, bench::median(ms), "ms", 1);
    }
}

void fill_roster(Connection &db)
{
    for (int i = 0; i < 20; ++i) {
        const QByteArray name = "pilot" + QByteArray::number(i);
        db.execute("INSERT INTO online VALUES (?, 'red', 'Yak-9');", {name});
        db.execute("INSERT INTO history (id, `date`, name, aircraft, time_in, time_out, time_sum) VALUES (0, "
                   "CURRENT_DATE(), ?, 'Yak-9', CURRENT_TIME(), '00:00:00', "
                   "'00:00:00');",
                   {name});
    }
}

void fill_history(Connection &db, int rows)
{
    // Two years of flights of 10,000 pilots, 10 minutes to 2 hours each, made by the server itself.
    // Each flight on a side and in one of 10,000 mission runs, a tenth of them from before
    // either was kept.
    db.execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum, side, run_id) "
               "SELECT CURRENT_DATE() - INTERVAL (seq % 730) DAY, CONCAT('pilot', seq % 10000), 'Yak-9', "
               "'10:00:00', '11:00:00', SEC_TO_TIME(600 + seq % 6600), IF(seq % 10 = 0, NULL, 1 + seq % 2), "
               "IF(seq % 10 = 0, NULL, 1 + seq % 10000) FROM seq_1_to_" +
               std::to_string(rows) + ";");
}

// 10,000 mission runs of an hour each, the latest still running, and a year of pilots online:
// a row a minute for the 90 days the pulse keeps them, a row an hour before.
void fill_missions(Connection &db)
{
    db.execute("INSERT INTO mission_runs (id, mission, loaded, ended, peak, pilots, flights, seconds) SELECT seq, "
               "CONCAT('mission', seq, '.mis'), NOW() - INTERVAL (10001 - seq) HOUR, IF(seq = 10000, NULL, "
               "NOW() - INTERVAL (10000 - seq) HOUR), seq % 60, 90, 100, 360000 FROM seq_1_to_10000;");
    db.execute("INSERT INTO pulse SELECT DATE_FORMAT(NOW() - INTERVAL seq MINUTE, '%Y-%m-%d %H:%i:00'), "
               "1 + seq % 40, seq % 40 FROM seq_0_to_129599;");
    db.execute("INSERT INTO pulse_hours SELECT DATE_FORMAT(NOW() - INTERVAL (2161 + seq) HOUR, '%Y-%m-%d %H:00:00'), "
               "40, seq % 40 FROM seq_0_to_6599;");
}

// A game server on a thread of its own: one text per write, every 2 ms, until told to stop.
int play_game_server(quint16 port, const std::atomic<bool> &stop)
{
    const int fd = connect_to(port);
    int sent = 0;
    while (!stop) {
        const QByteArray text = "P" + QByteArray::number(sent % 200) + (sent % 3 ? " 1 Yak-9 1" : " 1 Yak-9 0");
        if (::send(fd, text.constData(), size_t(text.size()), MSG_NOSIGNAL) != text.size())
            break;
        ++sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
    return sent;
}

// The whole program's station and page, as main() runs them; 50 clients ask for the totals
// while the feed runs, and a 1 ms timer on the feed's thread notes its longest wait.
void feed_stall_under_page_load(const DbSettings &database, double seconds)
{
    QTemporaryDir folder;
    QFile ini(folder.filePath("main.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[connection]\r\nhost=" + database.host + "\r\nuser=" + database.user + "\r\nport=0\r\n[web]\r\nport=" +
              QByteArray::number(free_port()) + "\r\n[other]\r\nsave_log=0\r\nuse_history=1\r\n");
    ini.close();
    StartupEnvironment env;
    env.settings_folder = folder.path();
    env.password_key_path = folder.filePath("key");
    env.database = database;
    Station station(env);
    station.start(station.read_settings_file());
    StationWeb web(station);
    if (!web.is_running() || !station.feed().server.is_open())
        qFatal("the station or its page did not start");

    std::atomic<bool> stop = false;
    std::vector<double> answers;
    std::thread visitors([&] { answers = hammer(web.port(), "/api/pilots?limit=50", 50, seconds); });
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
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    tick.stop();
    stop = true;
    game.join();
    visitors.join();
    QTimer::singleShot(300, &loop, &QEventLoop::quit); // the last texts are read
    loop.exec();
    StationProbe(station).wait_for_database();
    qsizetype read = 0;
    for (qsizetype i = 0; i < station.event_log.size(); ++i)
        read += station.event_log.line(i).contains(u" P");
    bench::print("feed_stall_ms_max", longest_ms, "ms (goal <= 50; 50 clients on /api/pilots)", 1);
    bench::print("web_pilots_req_per_s_under_feed", double(answers.size()) / seconds, "req/s", 0);
    bench::print("feed_texts_sent", sent, "texts", 0);
    bench::print("feed_texts_read_as_sent", read, "texts (each its own message)", 0);
    station.shutdown(false);
}

// /metrics as a scraper would ask it, over the same keep-alive connections: counters and the
// process's figures only, never the database.
void measure_metrics(const DbSettings &settings, LiveStatus &live, const Options &options)
{
    StatsServer server(settings, live, std::make_shared<Metrics>());
    server.start(QHostAddress::LocalHost, 0);                    // throws when it cannot listen
    hammer(server.port(), "/metrics", options.connections, 0.5); // warm up
    const std::vector<double> times = hammer(server.port(), "/metrics", options.connections, options.seconds);
    bench::print("web_metrics_req_per_s", double(times.size()) / options.seconds, "req/s", 0);
    bench::print("web_metrics_p99_ms", percentile(times, 0.99), "ms", 3);
}

// Sends pipelined requests on 4 connections without reading an answer; a connection the
// server closes is opened again. Returns the largest growth of resident memory seen, in MB.
double flood_rss_growth_mb(const DbSettings &settings, LiveStatus &live, double seconds)
{
    StatsServer server(settings, live);
    server.start(QHostAddress::LocalHost, 0); // throws when it cannot listen
    get_ms(server.port(), "/api/status");     // the roster read once, its memory taken before
    const std::int64_t before = bench::resident_bytes();
    QByteArray burst;
    for (int i = 0; i < 64; ++i)
        burst += "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<int> fds;
    for (int i = 0; i < 4; ++i)
        fds.push_back(connect_to(server.port()));
    std::int64_t most = before;
    const auto start = bench::Clock::now();
    while (bench::seconds_since(start) < seconds) {
        for (int &fd : fds) {
            pollfd out{fd, POLLOUT, 0};
            if (::poll(&out, 1, 0) <= 0)
                continue;
            if (out.revents & (POLLERR | POLLHUP)) {
                ::close(fd);
                fd = connect_to(server.port());
                continue;
            }
            if (::send(fd, burst.constData(), size_t(burst.size()), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                errno != EAGAIN && errno != EWOULDBLOCK) {
                ::close(fd);
                fd = connect_to(server.port());
            }
        }
        most = std::max(most, bench::resident_bytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const int fd : fds)
        ::close(fd);
    return double(most - before) / (1024.0 * 1024.0);
}

// Ten million flights over two years, of 100,000 pilots and of Heavy, who flies one in 33; made
// by the server itself without the keys, which the schema check then builds as it would on an
// older database.
void fill_big_history(Connection &db, const DbSettings &settings)
{
    db.execute("ALTER TABLE history DROP KEY name, DROP KEY day, DROP KEY flights;");
    auto started = bench::Clock::now();
    db.execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) "
               "SELECT CURRENT_DATE() - INTERVAL (seq % 730) DAY, "
               "IF(seq % 33 = 0, 'Heavy', CONCAT('pilot', seq % 100000)), "
               "ELT(1 + seq % 7, 'Yak-9', 'La-5', 'Bf-109G2', 'Fw-190A4', 'I-16', 'P-39', 'Il-2'), "
               "SEC_TO_TIME((seq * 7919) % 86400), '23:59:59', SEC_TO_TIME(600 + seq % 6600) "
               "FROM seq_1_to_10000000;");
    bench::print("web_big_load_s", bench::seconds_since(started), "s", 1);
    started = bench::Clock::now();
    DbSettings patient = settings;
    patient.read_timeout_s = patient.write_timeout_s = 3600;
    const SchemaUpgrade upgrade = bring_schema_up_to_date(patient);
    if (!upgrade.current)
        qFatal("the keys were not built: %s", upgrade.log.join('\n').constData());
    bench::print("web_big_keys_s", bench::seconds_since(started), "s", 1);
    db.execute(pilot_totals::recount_all_sql);
    db.execute("ANALYZE TABLE history, pilot_totals;");
}

// One client asking Heavy's pages in order on keep-alive connections, one answer at a time,
// until told to stop; the pages read. Every answer must be 200.
int walk_heavy(quint16 port, const std::atomic<bool> &stop)
{
    constexpr int from = 200; // apart from the status clients' addresses
    Client client;
    client.fd = connect_to(port, from);
    int page = 0;
    char buffer[65536];
    while (!stop) {
        send_request(client, "GET /api/pilot?name=Heavy&page=" + QByteArray::number(page % 15000 + 1) +
                                 " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        for (;;) {
            const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
            if (n <= 0) { // the connection's share of requests is over: the page is asked again
                ::close(client.fd);
                client.fd = connect_to(port, from);
                client.in.clear();
                --page;
                break;
            }
            client.in.append(buffer, n);
            if (take_answer(client.in))
                break;
        }
        ++page;
    }
    ::close(client.fd);
    return page;
}

int run_big(const Options &options)
{
    BenchServerOptions server_options;
    // Room for the keys that are read, and a redo log that does not stall the load.
    server_options.extra_arguments = {"--innodb-flush-log-at-trx-commit=2", "--innodb-buffer-pool-size=3G",
                                      "--innodb-log-file-size=1G"};
    std::unique_ptr<BenchServer> database;
    DbSettings settings;
    settings.host = "127.0.0.1";
    settings.port = options.big_port;
    if (!options.big_port) {
        database = std::make_unique<BenchServer>(server_options);
        if (!database->ok())
            qFatal("no database: %s", qPrintable(database->error()));
        settings = database->settings();
    }
    DbSettings patient = settings;
    patient.read_timeout_s = patient.write_timeout_s = 3600;
    Connection db(patient);
    db.open();
    if (!options.big_port) {
        fill_roster(db);
        fill_big_history(db, settings);
    }

    const PageClock page_clock; // the log's zone
    const qint64 server_offset_s = db.server_clock_offset_ms() / 1000;
    std::fprintf(stderr, "page at UTC%+d s, database at UTC%+lld s\n", page_clock.offset_now_s(),
                 static_cast<long long>(server_offset_s));
    if (page_clock.offset_now_s() == server_offset_s)
        std::fprintf(stderr, "the zones are alike: the figures do not measure the moved days\n");

    LiveStatus live;
    live.set_online(true);
    StatsServer server(settings, live);
    server.start(QHostAddress::LocalHost, 0); // throws when it cannot listen
    wait_for_warm_up(server);
    bench::print("web_big_warmup_ms", double(server.warm_up_ms()), "ms", 0);
    const QByteArray routes[] = {"/",
                                 "/api/status",
                                 "/api/pilots",
                                 "/api/pilots?period=today",
                                 "/api/pilots?period=7d",
                                 "/api/pilots?period=30d&sort=flights",
                                 "/api/pilots?search=lot42&sort=name",
                                 "/api/pilots?period=30d&search=lot42",
                                 "/api/pilots?sort=last&offset=50000",
                                 "/api/days",
                                 "/api/days?days=366",
                                 "/api/aircraft",
                                 "/api/aircraft?period=today",
                                 "/api/aircraft?period=7d",
                                 "/api/aircraft?period=all",
                                 "/api/pilot?name=pilot4242",
                                 "/pilot/pilot4242?page=3"};
    double first = 0, kept = 0;
    for (const QByteArray &route : routes) {
        const double first_ms = get_ms(server.port(), route);
        const double kept_ms = get_ms(server.port(), route);
        std::fprintf(stderr, "%-40s first %8.1f ms, kept %6.2f ms\n", route.constData(), first_ms, kept_ms);
        first = std::max(first, first_ms);
        kept = std::max(kept, kept_ms);
    }
    bench::print("web_big_first_ms", first, "ms (goal <= 50)", 1);
    bench::print("web_big_kept_ms", kept, "ms (goal <= 5)", 2);
    bench::print("web_big_heavy_first_ms", get_ms(server.port(), "/api/pilot?name=Heavy"), "ms", 1);
    bench::print("web_big_heavy_page_7000_first_ms", get_ms(server.port(), "/api/pilot?name=Heavy&page=7000"), "ms", 1);

    const std::vector<double> alone = hammer(server.port(), "/api/status", 50, options.seconds, true);
    bench::print("web_status_p99_50_clients_ms", percentile(alone, 0.99), "ms (the same without the walk)", 2);
    std::atomic<bool> stop = false;
    int walked = 0;
    std::thread walker([&] { walked = walk_heavy(server.port(), stop); });
    const std::vector<double> times = hammer(server.port(), "/api/status", 50, options.seconds, true);
    stop = true;
    walker.join();
    bench::print("web_status_p99_under_pilot_walk_ms", percentile(times, 0.99),
                 "ms (goal <= 5; 50 clients, one walking Heavy's pages)", 2);
    bench::print("web_status_req_per_s_under_pilot_walk", double(times.size()) / options.seconds, "req/s", 0);
    bench::print("web_heavy_pages_per_s", double(walked) / options.seconds, "pages/s", 0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Options options = parse_options(app.arguments());
    if (options.big)
        return run_big(options);
    BenchServerOptions server_options;
    BenchServer database(server_options);
    if (!database.ok())
        qFatal("no database: %s", qPrintable(database.error()));
    const DbSettings settings = database.settings();
    DbSettings patient = settings; // writing a million rows takes longer than a page may wait
    patient.read_timeout_s = patient.write_timeout_s = 600;
    Connection db(patient);
    db.open();
    fill_roster(db);

    LiveStatus live;
    live.set_online(true);
    live.set_mission("Crimea.mis");
    live.set_players(20);
    StatsServer server(settings, live);
    server.start(QHostAddress::LocalHost, 0); // throws when it cannot listen

    hammer(server.port(), "/api/status", options.connections, 0.5); // warm up
    const double cpu_before = bench::process_cpu_seconds();
    const std::vector<double> times = hammer(server.port(), "/api/status", options.connections, options.seconds);
    const double cpu = bench::process_cpu_seconds() - cpu_before;
    bench::print("web_status_req_per_s", double(times.size()) / options.seconds, "req/s", 0);
    bench::print("web_status_p50_ms", percentile(times, 0.50), "ms", 3);
    bench::print("web_status_p99_ms", percentile(times, 0.99), "ms", 3);
    bench::print("web_status_cpu_us_per_req", 1e6 * cpu / double(std::max<size_t>(times.size(), 1)), "us", 1);

    measure_metrics(settings, live, options);
    bench::print("web_flood_rss_growth_mb", flood_rss_growth_mb(settings, live, options.flood_seconds),
                 "MB (goal <= 50; 4 connections pipelining without reading)", 1);

    const auto filling = bench::Clock::now();
    fill_history(db, options.rows);
    std::fprintf(stderr, "%d flights written in %.1f s\n", options.rows, bench::seconds_since(filling));
    // The mirror keeps the totals beside each close; a database filled behind its back gets
    // them at once, as the schema check makes them.
    db.execute(pilot_totals::recount_all_sql);
    fill_missions(db);
    db.execute("ANALYZE TABLE history, pilot_totals, mission_runs, pulse, pulse_hours;");
    server.stop();
    time_route("web_pilots_ms", "/api/pilots", settings, live, options.rounds);
    time_route("web_pilots_7d_ms", "/api/pilots?period=7d", settings, live, options.rounds);
    time_route("web_pilots_search_ms", "/api/pilots?search=lot42&sort=name", settings, live, options.rounds);
    time_route("web_pilot_ms", "/api/pilot?name=pilot4242", settings, live, options.rounds);
    time_route("web_pilot_page_ms", "/pilot/pilot4242?page=3", settings, live, options.rounds);
    time_route("web_days_ms", "/api/days", settings, live, options.rounds);
    time_route("web_pulse_ms", "/api/pulse?span=30d", settings, live, options.rounds);
    time_route("web_missions_ms", "/api/missions", settings, live, options.rounds);
    time_route("web_mission_ms", "/api/mission?id=5000", settings, live, options.rounds);
    time_route("web_hours_ms", "/api/hours", settings, live, options.rounds);
    time_days_read(settings, options.rounds);
    time_page(settings, live, options.rounds);
    feed_stall_under_page_load(settings, options.seconds);
    return 0;
}
