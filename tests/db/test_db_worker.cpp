// The database worker through outages of a real MariaDB: whatever the feed says while the
// server is stopped, frozen or killed is written once it is back, and the tables end as they
// would have without the outage. Events carry their own arrival times, so flight lengths are
// exact and nothing sleeps to age a record.
#include "db/db_worker.h"
#include "db/worker_reports.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QtTest>
#include <atomic>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

enum class Outage { None, Stopped, Frozen, Killed };

struct Step {
    MirrorEvent::Kind kind;
    int at_s; // seconds after the session's start
    QByteArray name;
    QByteArray aircraft;
    std::uint8_t coalition = 1;
};

} // namespace

Q_DECLARE_METATYPE(Outage)

class TestDbWorker : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateServer> server;
    qint64 start_ms = 0; // the session's start, on our clock

    DbSettings quick_settings() const
    {
        // A frozen server is given up on after a second instead of ten.
        DbSettings settings = server->settings();
        settings.connect_timeout_s = settings.read_timeout_s = settings.write_timeout_s = 1;
        return settings;
    }
    static DbWorker::Options quick_retries()
    {
        DbWorker::Options options;
        options.first_retry = std::chrono::milliseconds(100);
        options.last_retry = std::chrono::milliseconds(400);
        return options;
    }
    MirrorEvent event(const Step &step) const
    {
        MirrorEvent made;
        made.kind = step.kind;
        made.at_ms = start_ms + step.at_s * 1000;
        made.history = true;
        made.coalition = step.coalition;
        made.pilot.name.assign(std::string_view(step.name.constData(), size_t(step.name.size())));
        made.pilot.aircraft.assign(std::string_view(step.aircraft.constData(), size_t(step.aircraft.size())));
        if (step.kind == MirrorEvent::Kind::Mission)
            made.text = step.name;
        return made;
    }
    void begin_outage(Outage outage)
    {
        switch (outage) {
        case Outage::None: break;
        case Outage::Stopped: server->stop(); break;
        case Outage::Frozen: server->pause(); break;
        case Outage::Killed: server->kill(); break;
        }
    }
    void end_outage(Outage outage)
    {
        if (outage == Outage::Frozen)
            server->resume();
        else if (outage != Outage::None)
            QVERIFY(server->start());
    }
    QList<QByteArray> tables()
    {
        Connection probe(server->settings());
        return table_rows(probe, "SELECT 'online', name, coalition, aircraft FROM online ORDER BY name") +
               table_rows(probe, "SELECT 'mission', mission FROM cur_mission") +
               table_rows(probe, "SELECT 'flight', `date`, name, aircraft, time_in, time_out, time_sum "
                                 "FROM history ORDER BY id");
    }

    // Plays a session: `before`, then `during` while the outage lasts, then `after`.
    QList<QByteArray> play(Outage outage, const QList<Step> &before, const QList<Step> &during,
                           const QList<Step> &after, QStringList *log = nullptr)
    {
        Connection wipe(server->settings());
        reset_tables(wipe);
        Connection connection(quick_settings());
        WorkerReports reports(nullptr);
        DbWorker worker(connection, reports, quick_retries());
        worker.start();
        for (const Step &step : before)
            worker.post(event(step));
        if (!worker.flush(std::chrono::seconds(30)))
            qFatal("the worker did not write the session's start");
        begin_outage(outage);
        for (const Step &step : during)
            worker.post(event(step));
        worker.flush(std::chrono::seconds(30));
        if (outage != Outage::None && worker.held_count() == 0)
            qFatal("the outage was not met");
        end_outage(outage);
        for (const Step &step : after)
            worker.post(event(step));
        if (!QTest::qWaitFor([&] { return worker.flush(std::chrono::seconds(1)) && worker.held_count() == 0; }, 30000))
            qFatal("the held events were not written");
        if (log)
            for (const QString &line : reports.take())
                *log << line;
        return tables();
    }

private slots:
    void initTestCase()
    {
        server = std::make_unique<PrivateServer>();
        QVERIFY2(server->ok(), qPrintable(server->error()));
        Connection probe(server->settings());
        QDateTime start = QDateTime::fromString("2026-12-15 10:00:00", "yyyy-MM-dd HH:mm:ss");
        start.setTimeSpec(Qt::UTC);
        start_ms = start.toMSecsSinceEpoch() - probe.server_clock_offset_ms();
    }

    void an_outage_loses_nothing_data()
    {
        using K = MirrorEvent::Kind;
        QTest::addColumn<Outage>("outage");
        QTest::addColumn<QList<Step>>("during");
        const QList<std::pair<const char *, QList<Step>>> events = {
            {"join", {{K::Join, 60, "Orel", "La-5", 2}}},
            {"rejoin", {{K::Join, 200, "Sokol", "La-7", 1}}},
            {"leave", {{K::Leave, 300, "Hans", "Bf-109", 0}}},
            {"mission", {{K::Mission, 310, "Kuban.mis", {}}}},
            {"disconnection", {{K::Disconnected, 400, {}, {}}}},
            {"a flight that opens and closes", {{K::Join, 60, "Orel", "La-5", 2}, {K::Leave, 250, "Orel", "La-5"}}},
        };
        const QList<std::pair<const char *, Outage>> outages = {
            {"stopped", Outage::Stopped}, {"frozen", Outage::Frozen}, {"killed", Outage::Killed}};
        for (const auto &[outage_name, outage] : outages)
            for (const auto &[event_name, during] : events)
                QTest::addRow("%s, %s", outage_name, event_name) << outage << during;
    }
    void an_outage_loses_nothing()
    {
        QFETCH(Outage, outage);
        QFETCH(QList<Step>, during);
        using K = MirrorEvent::Kind;
        const QList<Step> before = {
            {K::Mission, 0, "Crimea.mis", {}}, {K::Join, 0, "Sokol", "Yak-9", 1}, {K::Join, 10, "Hans", "Bf-109", 2}};
        const QList<Step> after = {{K::Join, 500, "Late", "I-16", 1}, {K::Leave, 800, "Late", "I-16"}};

        const QList<QByteArray> expected = play(Outage::None, before, during, after);
        QStringList log;
        QCOMPARE(play(outage, before, during, after, &log), expected);
        // One line when the server went, one when it came back with what was written (the
        // session's last events may have waited too).
        const QString back = u"База данных снова доступна: записано отложенных событий: "_s;
        QStringList backs;
        for (const QString &line : log)
            if (line.startsWith(back))
                backs << line.mid(back.size());
        QCOMPARE(backs.size(), 1);
        QVERIFY2(backs[0].toInt() >= during.size(), qPrintable(backs[0]));
        QCOMPARE(std::count_if(log.begin(), log.end(),
                               [](const QString &line) { return line.startsWith(u"База данных недоступна"_s); }),
                 1);
        // The late pilot's five minutes are his, not the outage's.
        QVERIFY(expected.contains("flight|2026-12-15|Late|I-16|10:08:20|10:13:20|00:05:00"));
    }

    // A group whose one statement fails (here the mission's: its table is gone) is given up
    // whole and written again event by event: the others' rows are there, the failure logged.
    void a_failed_group_is_written_again_event_by_event()
    {
        Connection probe(server->settings());
        reset_tables(probe);
        probe.execute("RENAME TABLE cur_mission TO cur_mission_away;");
        auto back = qScopeGuard([&] { probe.execute("RENAME TABLE cur_mission_away TO cur_mission;"); });
        Connection connection(quick_settings());
        WorkerReports reports(nullptr);
        DbWorker worker(connection, reports, quick_retries());
        using K = MirrorEvent::Kind;
        // Posted before the start: the worker takes them as one group.
        for (const Step &step : QList<Step>{{K::Join, 0, "Sokol", "Yak-9"},
                                            {K::Mission, 10, "Kuban.mis", {}},
                                            {K::Join, 20, "Orel", "La-5", 2},
                                            {K::Leave, 200, "Sokol", "Yak-9"}})
            worker.post(event(step));
        worker.start();
        QVERIFY(worker.flush(std::chrono::seconds(30)));
        back.dismiss();
        probe.execute("RENAME TABLE cur_mission_away TO cur_mission;");
        QCOMPARE(tables(),
                 (QList<QByteArray>{"online|Orel|blue|La-5", "flight|2026-12-15|Sokol|Yak-9|10:00:00|10:03:20|00:03:20",
                                    "flight|2026-12-15|Orel|La-5|10:00:20|00:00:00|00:00:00"}));
        QCOMPARE(worker.written_count(), std::uint64_t(4));
        QStringList log;
        for (const QString &line : reports.take())
            log << line;
        QCOMPARE(log, QStringList{u"Mysql-error: Не могу очистить текущую миссию"_s});
    }

    // A write that throws what no handler knows (memory ran out, or a throw of no std kind) is
    // logged and held like an outage: every event is written once afterwards, in a group or
    // alone, and the worker goes on taking events.
    void a_write_that_throws_is_held_and_written_again_data()
    {
        QTest::addColumn<bool>("as_group");
        QTest::addColumn<bool>("std_kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("bad_alloc in a group") << true << true << u"std::bad_alloc"_s;
        QTest::newRow("bad_alloc alone") << false << true << u"std::bad_alloc"_s;
        QTest::newRow("no std kind in a group") << true << false << u"исключение неизвестного типа"_s;
        QTest::newRow("no std kind alone") << false << false << u"исключение неизвестного типа"_s;
    }
    void a_write_that_throws_is_held_and_written_again()
    {
        QFETCH(bool, as_group);
        QFETCH(bool, std_kind);
        QFETCH(QString, why);
        Connection probe(server->settings());
        reset_tables(probe);
        Connection connection(quick_settings());
        WorkerReports reports(nullptr);
        DbWorker::Options options = quick_retries();
        std::atomic<int> writes = 0;
        options.before_write = [&] {
            if (writes++ > 0)
                return;
            if (std_kind)
                throw std::bad_alloc();
            throw 7;
        };
        DbWorker worker(connection, reports, options);
        using K = MirrorEvent::Kind;
        const QList<Step> steps = {
            {K::Join, 0, "Sokol", "Yak-9"}, {K::Join, 20, "Orel", "La-5", 2}, {K::Leave, 200, "Sokol", "Yak-9"}};
        if (as_group) {
            for (const Step &step : steps)
                worker.post(event(step));
            worker.start();
        } else {
            worker.start();
            for (qsizetype i = 0; i < steps.size(); ++i) {
                worker.post(event(steps[i]));
                QTRY_COMPARE_WITH_TIMEOUT(worker.written_count(), std::uint64_t(i + 1), 20000);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(worker.written_count(), std::uint64_t(3), 20000);
        worker.post(event({K::Leave, 300, "Orel", "La-5"}));
        QTRY_COMPARE_WITH_TIMEOUT(worker.written_count(), std::uint64_t(4), 20000);
        QCOMPARE(tables(), (QList<QByteArray>{"flight|2026-12-15|Sokol|Yak-9|10:00:00|10:03:20|00:03:20",
                                              "flight|2026-12-15|Orel|La-5|10:00:20|10:05:00|00:04:40"}));
        const std::vector<QString> log = reports.take();
        QCOMPARE(std::count(log.begin(), log.end(),
                            u"Запись в базу данных не удалась (%1): события ждут следующей попытки"_s.arg(why)),
                 1);
    }

    // Events are held up to a bound; past it they are counted, reported once, and the feed's
    // side never waits.
    void past_the_bound_events_are_counted_and_reported_once()
    {
        Connection connection(quick_settings());
        WorkerReports reports(nullptr);
        DbWorker::Options options = quick_retries();
        options.held_limit = 3;
        DbWorker worker(connection, reports, options);
        worker.start(true); // as after a start-up that found no database
        server->stop();
        for (int i = 0; i < 10; ++i)
            worker.post(event({MirrorEvent::Kind::Join, i, "P" + QByteArray::number(i), "Yak-9"}));
        QVERIFY(worker.flush(std::chrono::seconds(10)));
        QCOMPARE(worker.held_count(), size_t(3));
        QVERIFY(server->start());
        QTRY_COMPARE_WITH_TIMEOUT(worker.held_count(), size_t(0), 20000);
        QStringList log;
        for (const QString &line : reports.take())
            log << line;
        QCOMPARE(log.count(u"Очередь событий для базы данных заполнена (3): следующие события в базу не попадут"_s), 1);
        QVERIFY(log.contains(u"База данных снова доступна: записано отложенных событий: 3, потеряно: 7"_s));
    }
};

QTEST_GUILESS_MAIN(TestDbWorker)
#include "test_db_worker.moc"
