// /metrics and /healthz of the statistics server beside a running station: the exposition as
// Prometheus' own checker reads it, its figures after a session played through the station's
// feed handlers, and the health answer with the database up, stopped, frozen and overwhelmed.
#include "metrics/prometheus_text.h"
#include "tests/support/http_client.h"
#include "tests/support/station_probe.h"
#include "tests/support/test_common.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"
#include "web/station_web.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

// promtool's verdict on an exposition: empty when it has nothing to say.
QString promtool_complaints(const QByteArray &exposition)
{
    // An empty return is the pass mark here, so each way of failing, including a tool that cannot
    // start or never ends, has to come back as some text.
    QProcess promtool;
    // Complaints written to standard error would otherwise be missed, because readAll() reads only
    // the standard output channel.
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start("promtool", {"check", "metrics"});
    if (!promtool.waitForStarted())
        return "promtool cannot be run (Debian's prometheus package): " + promtool.errorString();
    promtool.write(exposition);
    // The checker reads its input to the end, so without this close it would go on waiting and the
    // call below would run out its 20 seconds.
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(20000))
        return "promtool did not finish";
    const QString said = QString::fromUtf8(promtool.readAll()).trimmed();
    // A silent failure still needs words, since the callers compare the result with an empty
    // string.
    if (promtool.exitCode() != 0 && said.isEmpty())
        return QStringLiteral("promtool exited with %1").arg(promtool.exitCode());
    // Text is returned even with exit code 0, so a mere lint remark fails the calling test too.
    return said;
}

// "name{labels}" -> value for each sample line.
QMap<QByteArray, double> samples_of(const QByteArray &exposition)
{
    QMap<QByteArray, double> samples;
    for (const QByteArray &line : exposition.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // The split is at the last space because a label value may itself contain spaces. A line
        // ending in status="404"} 1 gives everything up to the brace as the key and 1.0 as the
        // value.
        const qsizetype space = line.lastIndexOf(' ');
        samples.insert(line.left(space), line.mid(space + 1).toDouble());
    }
    return samples;
}

// A body that is not JSON gives an empty object, so a lookup in it yields an empty string or array
// and the caller's comparison fails in the ordinary way.
QJsonObject json_object(const QByteArray &body) { return QJsonDocument::fromJson(body).object(); }

// A station started on a free feed port, its page on another, against the given database.
struct Running {
    // Declared first and so destroyed last: the folder with the key and the log outlives the
    // station that was given their paths.
    QTemporaryDir dir;
    std::unique_ptr<Station> station;
    std::unique_ptr<StationWeb> web;

    Running(const DbSettings &database, std::function<void(StartupEnvironment &, Settings &)> adjust = {})
    {
        StartupEnvironment env;
        env.settings_folder = dir.path();
        env.password_key_path = dir.filePath("key");
        env.database = database;
        env.log_file = dir.filePath("QVT_last.log");
        // Short retry delays let a test see the database come up, or its loss noticed, well within
        // its own timeouts.
        env.worker.first_retry = std::chrono::milliseconds(100);
        env.worker.last_retry = std::chrono::milliseconds(400);
        env.shutdown_bound = std::chrono::seconds(3);
        Settings settings;
        settings.host = database.host;
        settings.user = database.user;
        settings.port = QByteArray::number(free_port());
        settings.web_port = QByteArray::number(free_port());
        // The hook runs after the defaults and before the station is built, so a test can override
        // both the environment and the settings.
        if (adjust)
            adjust(env, settings);
        station = std::make_unique<Station>(env);
        station->start(settings);
        // The page is built on a reference to the station, which therefore has to exist first and
        // go last.
        web = std::make_unique<StationWeb>(*station);
    }
    ~Running()
    {
        // The page goes while the station it refers to is still there; only then is the station
        // shut down.
        web.reset();
        station->shutdown(false);
    }
    HttpAnswer get(const QByteArray &target) const { return HttpClient(web->port()).get(target); }
    QMap<QByteArray, double> samples() const { return samples_of(get("/metrics").body); }
};

const QByteArray join_text = "Sokol 1 Yak-3 1";

} // namespace

class TestMetrics : public QObject {
    Q_OBJECT

private slots:
    void promtool_accepts_every_family();
    void a_session_shows_in_the_figures();
    void routes_need_the_metrics();
    void the_page_knows_when_the_feed_came_up();
    void feed_connections_open_go_up_and_down();
    void failed_statements_are_counted();
    void healthz_data();
    void healthz();
    void healthz_tells_a_refusal_from_an_outage_data();
    void healthz_tells_a_refusal_from_an_outage();
};

void TestMetrics::promtool_accepts_every_family()
{
    Metrics metrics;
    metrics.count_text(Metrics::Text::Join);
    metrics.count_split();
    metrics.count_request(200);
    metrics.count_request(302);
    metrics.set_game_online(true, 1'765'000'000'123);
    metrics.count_notification_dropped(3);
    const QByteArray text = prometheus_text(metrics, ProcessFigures::read_now(), "1.2\"\\\n");
    QCOMPARE(promtool_complaints(text), QString());
    const auto samples = samples_of(text);
    QCOMPARE(samples.value("qvt_http_requests_total{status=\"other\"}"), 1.0);
    QCOMPARE(samples.value("qvt_game_server_connected_since_timestamp_seconds"), 1'765'000'000.123);
    QVERIFY(samples.value("process_resident_memory_bytes") > 0);
    QVERIFY(samples.value("process_open_fds") > 0);
    QVERIFY(text.contains("qvt_build_info{version=\"1.2\\\"\\\\\\n\",qt_version=\""));
}

void TestMetrics::a_session_shows_in_the_figures()
{
    emptied_shared_db();
    // Loopback is left out of the allow list: its two knocks below are refused.
    Running run(shared_db_settings(), [](StartupEnvironment &, Settings &settings) { settings.allow = "10.0.0.0/8"; });
    QVERIFY(run.web->is_running());
    Station &station = *run.station;
    station.feed().skyvex_connected("game.example");
    for (const QByteArray &text :
         {QByteArray("C:\\Net\\dogfight\\Kursk.mis ]"), join_text, QByteArray("Yastreb 2 La-5 1"),
          QByteArray("Sokol 0 Yak-3 0"), QByteArray("not a message"), QByteArray("x"), QByteArray("Orel 1 Il-2 1")})
        station.feed().skyvex_read(text);
    QTcpSocket knocks[2];
    for (QTcpSocket &knock : knocks)
        knock.connectToHost(QHostAddress::LocalHost, station.feed().server.port());
    QTRY_COMPARE(station.feed().unlogged_refusals(), std::uint64_t(1)); // the first is logged
    QVERIFY(StationProbe(station).wait_for_database());
    run.get("/nowhere");

    const HttpAnswer answer = run.get("/metrics");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("content-type"), QByteArray(prometheus_content_type));
    QCOMPARE(promtool_complaints(answer.body), QString());
    const auto samples = samples_of(answer.body);
    const QMap<QByteArray, double> expected = {
        {"qvt_game_server_connected", 1},
        {"qvt_players_online", 2},
        {"qvt_feed_listening", 1},
        {"qvt_feed_texts_total{kind=\"mission\"}", 1},
        {"qvt_feed_texts_total{kind=\"join\"}", 3},
        {"qvt_feed_texts_total{kind=\"leave\"}", 1},
        {"qvt_feed_texts_total{kind=\"rejected\"}", 2}, // one of them not even an integer
        {"qvt_feed_texts_total{kind=\"split\"}", 0},
        {"qvt_feed_refused_connections_total", 2},
        {"qvt_database_up", 1},
        {"qvt_database_events_held", 0},
        {"qvt_database_backlog_events", 0},
        {"qvt_database_replay_in_progress", 0},
        {"qvt_database_statements_failed_total", 0},
        {"qvt_http_requests_total{status=\"404\"}", 1},
        {"qvt_http_requests_total{status=\"200\"}", 0},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(samples.value(it.key(), -1) == it.value(),
                 (it.key() + " is " + QByteArray::number(samples.value(it.key(), -1))).constData());
    // The start-up's clean-up and its close of crash-left flights, the connection, the mission,
    // three joins and one leave: the events that carry statements; a rejected text is only
    // reported.
    QCOMPARE(samples.value("qvt_database_events_written_total"), 8.0);
    const double now_s = QDateTime::currentSecsSinceEpoch();
    QVERIFY(qAbs(samples.value("qvt_last_feed_event_timestamp_seconds") - now_s) < 120);
    QVERIFY(qAbs(samples.value("qvt_game_server_connected_since_timestamp_seconds") - now_s) < 120);
    QCOMPARE(run.samples().value("qvt_http_requests_total{status=\"200\"}"), 1.0);
}

void TestMetrics::routes_need_the_metrics()
{
    // A statistics server made without metrics (as the page's own tests make it) knows neither
    // address; with them, both answer without a database behind them.
    LiveStatus live;
    DbSettings nowhere;
    nowhere.host = "127.0.0.1";
    nowhere.port = free_port();
    StatsServer bare(nowhere, live);
    // Port 0 lets the system choose a free port, which port() then reports to the client.
    QVERIFY_THROWS_NO_EXCEPTION(bare.start(QHostAddress::LocalHost, 0));
    QCOMPARE(HttpClient(bare.port()).get("/metrics").status, 404);
    QCOMPARE(HttpClient(bare.port()).get("/healthz").status, 404);
    // The test keeps its own share of the metrics so that it can read the counters the server adds
    // to.
    auto metrics = std::make_shared<Metrics>();
    StatsServer watched(nowhere, live, metrics);
    QVERIFY_THROWS_NO_EXCEPTION(watched.start(QHostAddress::LocalHost, 0));
    QCOMPARE(HttpClient(watched.port()).get("/metrics").status, 200);
    QCOMPARE(HttpClient(watched.port()).request("POST", "/metrics").status, 405);
    const HttpAnswer health = HttpClient(watched.port()).get("/healthz");
    QCOMPARE(health.status, 503); // nothing listens for the feed here
    // Two reasons are expected together, so the answer must list them all and not stop at the
    // first.
    QCOMPARE(json_object(health.body)["reasons"].toArray().size(), 2);
    // Three requests reached this server, answered 200, 405 and 503, and exactly one of them falls
    // under key 0. Those sent to the bare server cannot show, as it was given no metrics.
    QCOMPARE(metrics->requests(0), 1u);
}

// A game server already online when the page starts has been so since its connection came
// up, as the station noted it, not since the page's start.
void TestMetrics::the_page_knows_when_the_feed_came_up()
{
    emptied_shared_db();
    const qint64 hour_ms = 3600 * 1000;
    Running run(shared_db_settings(), [hour_ms](StartupEnvironment &env, Settings &) {
        // The station's clock runs an hour slow, so the moment it notes for the connection differs
        // clearly from the real time at which the page starts.
        env.wall_clock = [hour_ms] { return QDateTime::currentMSecsSinceEpoch() - hour_ms; };
    });
    run.station->feed().skyvex_connected("game.example");
    // The old page must be gone before the new one is made, since both use the station's one web
    // port; a plain assignment would build the second while the first still listened.
    run.web.reset();
    run.web = std::make_unique<StationWeb>(*run.station);
    QVERIFY(run.web->is_running());
    const QJsonObject status = json_object(run.get("/api/status").body);
    QVERIFY(status["online"].toBool());
    const QDateTime since = QDateTime::fromString(status["online_since"].toString(), Qt::ISODate);
    QVERIFY2(since.isValid(), qPrintable(status["online_since"].toString()));
    // The difference should be close to 3,600,000 ms, with a minute allowed either way. A page
    // that used its own start time would give nearly 0.
    const qint64 before_start_ms = QDateTime::currentMSecsSinceEpoch() - since.toMSecsSinceEpoch();
    QVERIFY2(before_start_ms > hour_ms - 60000 && before_start_ms < hour_ms + 60000,
             qPrintable(status["online_since"].toString()));
}

// A game server's connection counts while it is open, and no longer once it has closed.
void TestMetrics::feed_connections_open_go_up_and_down()
{
    emptied_shared_db();
    quint16 feed_port = 0;
    Running run(shared_db_settings(),
                [&](StartupEnvironment &, Settings &settings) { feed_port = settings.port.toUShort(); });
    const auto open = [&] { return run.samples().value("qvt_feed_connections_open", -1); };
    QCOMPARE(open(), 0.0);
    QTcpSocket game;
    game.connectToHost(QHostAddress::LocalHost, feed_port);
    QVERIFY(game.waitForConnected(5000));
    QTRY_COMPARE(open(), 1.0);
    game.disconnectFromHost();
    QTRY_COMPARE(open(), 0.0);
}

// Each statement the database refuses is counted: here a mission's two (the old one's removal
// and the new one's row), its table gone.
void TestMetrics::failed_statements_are_counted()
{
    const std::unique_ptr<Connection> db = emptied_shared_db();
    Running run(shared_db_settings());
    QVERIFY(StationProbe(*run.station).wait_for_database()); // the start-up's own writes
    QCOMPARE(run.samples().value("qvt_database_statements_failed_total", -1), 0.0);
    db->execute("RENAME TABLE cur_mission TO cur_mission_away;");
    const auto back = qScopeGuard([&] { db->execute("RENAME TABLE cur_mission_away TO cur_mission;"); });
    run.station->feed().skyvex_read("C:\\Net\\dogfight\\Kursk.mis ]");
    QVERIFY(StationProbe(*run.station).wait_for_database());
    QCOMPARE(run.samples().value("qvt_database_statements_failed_total", -1), 2.0);
}

// What goes wrong in a row of healthz. Stopped and HeldLimit both stop the database server and
// differ only in how many joins follow: one, or five against a limit of three.
enum class Trouble { None, Stopped, Frozen, HeldLimit, FeedPortTaken };

void TestMetrics::healthz_data()
{
    QTest::addColumn<Trouble>("trouble");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("database");
    // Part of the first reason's text; empty means that no reason may be given at all.
    QTest::addColumn<QString>("reason");
    QTest::newRow("database up") << Trouble::None << 200 << "up"
                                 << "";
    QTest::newRow("database stopped: events held") << Trouble::Stopped << 200 << "waiting"
                                                   << "";
    QTest::newRow("database frozen: events held once it times out") << Trouble::Frozen << 200 << "waiting"
                                                                    << "";
    QTest::newRow("database stopped and the held events at their limit") << Trouble::HeldLimit << 503 << "down"
                                                                         << "held events reached their limit (3)";
    // Without its port the start-up stops before the database: nothing is mirrored.
    QTest::newRow("feed port taken") << Trouble::FeedPortTaken << 503 << "down"
                                     << "feed's port is not open";
}

void TestMetrics::healthz()
{
    QFETCH(Trouble, trouble);
    QFETCH(int, status);
    QFETCH(QString, database);
    QFETCH(QString, reason);
    PrivateServer server;
    QVERIFY2(server.ok(), qPrintable(server.error()));
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::Any));
    DbSettings db = server.settings();
    db.read_timeout_s = 2;
    db.write_timeout_s = 2;
    Running run(db, [&](StartupEnvironment &env, Settings &settings) {
        env.worker.held_limit = 3;
        if (trouble == Trouble::FeedPortTaken)
            settings.port = QByteArray::number(squatter.serverPort());
    });
    QVERIFY(run.web->is_running());
    QVERIFY(StationProbe(*run.station).wait_for_database());
    if (trouble == Trouble::Stopped || trouble == Trouble::HeldLimit)
        server.stop();
    if (trouble == Trouble::Frozen)
        server.pause();
    const int joins = trouble == Trouble::HeldLimit ? 5 : 1;
    for (int i = 0; i < joins; ++i)
        run.station->feed().skyvex_read("Pilot" + QByteArray::number(i) + " 1 Yak-3 1");
    // Frozen, the server holds the statement until the read times out; the answer meanwhile
    // comes from the figures alone, and the join is behind although nothing is held yet.
    if (trouble == Trouble::Frozen) {
        const HttpAnswer frozen = run.get("/healthz");
        QCOMPARE(frozen.status, 200);
        QCOMPARE(json_object(frozen.body)["backlog_events"].toInt(), 1);
        QCOMPARE(run.samples().value("qvt_database_backlog_events"), 1.0);
    }
    const QString wanted_database = database;
    QJsonObject body;
    QTRY_VERIFY_WITH_TIMEOUT((body = json_object(run.get("/healthz").body))["database"].toString() == wanted_database,
                             20000);
    // Once nothing is on its way, what is behind is what is held: events given up past the
    // limit are not waiting for anything.
    const auto behind_is_held = [&] {
        body = json_object(run.get("/healthz").body);
        return body["backlog_events"] == body["events_held"];
    };
    QTRY_VERIFY_WITH_TIMEOUT(behind_is_held(), 20000);
    const HttpAnswer answer = run.get("/healthz");
    if (trouble == Trouble::Frozen)
        server.resume();
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.header("content-type"), QByteArray("application/json; charset=utf-8"));
    body = json_object(answer.body);
    QCOMPARE(body["status"].toString(), QLatin1String(status == 200 ? "ok" : "fail"));
    const QJsonArray reasons = body["reasons"].toArray();
    QCOMPARE(reasons.isEmpty(), reason.isEmpty());
    if (!reason.isEmpty())
        QVERIFY2(reasons.first().toString().contains(reason), qPrintable(reasons.first().toString()));
}

enum class Refused { MirrorLogin, PageLogin, PageRight, Tables };

// A refusal never heals by waiting: /healthz fails at once with the database's own words,
// where an outage within the hold bound is "waiting" (healthz above). The page's failing reads
// are one log line however many of its reads fail.
void TestMetrics::healthz_tells_a_refusal_from_an_outage_data()
{
    QTest::addColumn<Refused>("refused");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("reason"); // the first reason's beginning
    QTest::newRow("the program's login refused")
        << Refused::MirrorLogin << "refused"
        << "the database refuses the program's login: SQL Error: Access denied for user 'qvt_nobody'@";
    QTest::newRow("the page's login refused")
        << Refused::PageLogin << "up"
        << "the page's database account cannot read: SQL Error: Access denied for user 'qvt_page'@";
    QTest::newRow("the page's account may not read history")
        << Refused::PageRight << "up"
        << "the page's database account cannot read: SQL Error: SELECT command denied to user 'qvt_page'@";
    QTest::newRow("a table the program may not create")
        << Refused::Tables << "up"
        << "the database lacks tables or keys the program could not add: SQL Error: CREATE command denied to "
           "user 'qvt_bare'@";
}

void TestMetrics::healthz_tells_a_refusal_from_an_outage()
{
    QFETCH(Refused, refused);
    QFETCH(QString, database);
    QFETCH(QString, reason);
    emptied_shared_db();
    Connection root(shared_db_settings());
    root.execute("DROP DATABASE IF EXISTS skyvex_bare");
    root.execute("CREATE DATABASE skyvex_bare CHARACTER SET cp1251");
    root.execute("CREATE TABLE skyvex_bare.online (name VARCHAR(32) NOT NULL, coalition VARCHAR(16) NOT NULL, "
                 "aircraft VARCHAR(10) NOT NULL, UNIQUE KEY name (name))");
    const auto drop = qScopeGuard([&] { root.execute("DROP DATABASE IF EXISTS skyvex_bare"); });
    TestAccounts accounts(root);
    accounts.make("qvt_page", "page", {"SELECT ON skyvex.online", "SELECT ON skyvex.pilot_totals"});
    accounts.make("qvt_bare", "bare", {"SELECT, INSERT, UPDATE, DELETE ON skyvex_bare.*"});
    Running run(shared_db_settings(), [&](StartupEnvironment &, Settings &settings) {
        if (refused == Refused::MirrorLogin) {
            settings.user = "qvt_nobody";
            settings.password = "x";
        }
        if (refused == Refused::PageLogin || refused == Refused::PageRight) {
            settings.web_user = "qvt_page";
            settings.web_password = refused == Refused::PageLogin ? "wrong" : "page";
        }
        if (refused == Refused::Tables) {
            settings.user = "qvt_bare";
            settings.password = "bare";
            settings.database = "skyvex_bare";
        }
    });
    QVERIFY(run.web->is_running());
    // The page's first reads run as it starts; a refused one fails /healthz once it is over.
    HttpAnswer answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer = run.get("/healthz")).status == 503, 20000);
    const QJsonObject body = json_object(answer.body);
    QCOMPARE(body["database"].toString(), database);
    const QString first = body["reasons"].toArray().first().toString();
    QVERIFY2(first.startsWith(reason), qPrintable(first));

    // The page's reads fail, both readers' (the pilots' list has one of its own): one line says so.
    run.get("/api/pilots");
    QCOMPARE(run.get("/api/days").status, 503);
    const auto page_lines = [&] {
        qsizetype lines = 0;
        for (qsizetype i = 0; i < run.station->event_log.size(); ++i)
            lines += run.station->event_log.line(i).contains(u"Страница статистики не может читать базу данных "_s);
        return lines;
    };
    QTRY_COMPARE_WITH_TIMEOUT(page_lines(), qsizetype(1), 20000);
    QCoreApplication::processEvents();
    QCOMPARE(page_lines(), qsizetype(1));
}

QTEST_GUILESS_MAIN(TestMetrics)
#include "test_metrics.moc"
