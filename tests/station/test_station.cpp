// The station's start-up and shutdown against a real MariaDB that fails at the wrong moment:
// down at start-up, frozen at exit, never reached at all. The feed's texts are handed to the
// station as the listener hands them; times come from a clock the test sets.
#include "db/flight_journal.h"
#include "db/schema_check.h"
#include "station/station.h"
#include "tests/support/station_probe.h"
#include "tests/support/test_common.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace qvt;
using namespace Qt::StringLiterals;

class TestStation : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    qint64 now_ms = 0;

    StartupEnvironment env(const DbSettings &database)
    {
        StartupEnvironment made;
        made.settings_folder = dir->path();
        made.password_key_path = dir->filePath("key");
        made.clock = [] { return QTime(9, 0, 0); };
        made.wall_clock = [this] { return now_ms; };
        made.database = database;
        made.log_file = dir->filePath("QVT_last.log");
        made.worker.first_retry = std::chrono::milliseconds(100);
        made.worker.last_retry = std::chrono::milliseconds(400);
        return made;
    }
    static Settings settings_for(const DbSettings &database, bool history)
    {
        Settings settings;
        settings.host = database.host;
        settings.user = database.user;
        settings.port = QByteArray::number(free_port()); // port 0 would add a line naming the port
        settings.use_history = history;
        return settings;
    }
    // Our clock's moment when the database server's clock reads `timestamp`.
    static qint64 moment_ms(Connection &probe, const QByteArray &timestamp)
    {
        QDateTime wall = QDateTime::fromString(QString::fromLatin1(timestamp), "yyyy-MM-dd HH:mm:ss");
        wall.setTimeSpec(Qt::UTC);
        return wall.toMSecsSinceEpoch() - probe.server_clock_offset_ms();
    }
    // The clock of the next events, as the database server's clock would read then.
    void set_time(Connection &probe, const char *timestamp) { now_ms = moment_ms(probe, timestamp); }
    static QStringList log_texts(const Station &station)
    {
        QStringList texts;
        for (qsizetype i = 0; i < station.event_log.size(); ++i)
            texts << station.event_log.line(i).mid(10);
        return texts;
    }
    QString journal() const { return dir->filePath("QVT_journal.txt"); }
    // A file of the program's own state, as the program would have left it: ours, 0600.
    static void write_private(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        now_ms = QDateTime::currentMSecsSinceEpoch();
    }

    // The server freezes with a statement on its way: the shutdown gives up on it within its
    // bound, keeps the flight's end in the journal, and the next start writes it.
    void a_frozen_server_at_exit_costs_the_bound_and_loses_no_flight()
    {
        PrivateServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        Connection probe(server.settings());
        {
            Station station(env(server.settings()));
            station.start(settings_for(server.settings(), true));
            set_time(probe, "2026-12-15 10:00:00");
            station.feed().skyvex_read("Sokol 1 Yak-9 1");
            QVERIFY(StationProbe(station).wait_for_database());
            server.pause();
            set_time(probe, "2026-12-15 10:07:00");
            station.feed().skyvex_read("Sokol 1 Yak-9 0");
            QElapsedTimer elapsed;
            elapsed.start();
            station.shutdown(false);
            // Ten seconds are the bound; the margin is for a loaded machine.
            QVERIFY2(elapsed.elapsed() < 15000, qPrintable(QString::number(elapsed.elapsed())));
            // The leave's close and the shutdown's.
            QCOMPARE(log_texts(station).last(), u"При выходе не записано в базу событий: 1; записей журнала "
                                                "сохранено: 2, в "_s +
                                                    journal());
        }
        QVERIFY(QFile::exists(journal()));
        server.resume();

        Station next(env(server.settings()));
        next.start(settings_for(server.settings(), false)); // written whatever the setting now
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(journal()), 20000);
        QCOMPARE(table_rows(probe, "SELECT `date`, name, time_in, time_out, time_sum FROM history"),
                 QList<QByteArray>{"2026-12-15|Sokol|10:00:00|10:07:00|00:07:00"});
        QVERIFY(log_texts(next).contains(u"Журнал полетов с прошлого запуска: записей: 2"_s));
    }

    // A database that is down at start-up is an outage like any other: the start-up says so in
    // its own words, and the events wait for the server.
    void a_database_down_at_start_up_gets_the_events_later()
    {
        PrivateServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        server.stop();
        Station station(env(server.settings()));
        station.start(settings_for(server.settings(), false));
        station.feed().skyvex_read(to_cp1251(u"Иван 1 La-7 1"_s));
        QVERIFY(StationProbe(station).wait_for_database());
        const QStringList texts = log_texts(station);
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts[0].startsWith(u"Ошибка соединения с базой данных root@127.0.0.1:"_s +
                                     QString::number(server.port()) + u", база skyvex: SQL Error: "_s),
                 qPrintable(texts[0]));
        QCOMPARE(texts[1], u"Иван зашел за red на La-7"_s);
        QCOMPARE(station.feed().players(), 1);
        QVERIFY(server.start());
        Connection probe(server.settings());
        QTRY_COMPARE_WITH_TIMEOUT(table_rows(probe, "SELECT name FROM online"), QList<QByteArray>{to_cp1251(u"Иван"_s)},
                                  20000);
    }

    // A start-up that stopped before the database step leaves the database alone at exit, even
    // one that would let us in.
    void shutdown_before_the_database_step_runs_no_statement_data()
    {
        QTest::addColumn<QByteArray>("port");
        QTest::newRow("port in use") << QByteArray("busy");
        QTest::newRow("port not an integer") << QByteArray("77x7");
    }
    void shutdown_before_the_database_step_runs_no_statement()
    {
        QFETCH(QByteArray, port);
        QTcpServer squatter;
        if (port == "busy") {
            QVERIFY(squatter.listen(QHostAddress::Any, 0));
            port = QByteArray::number(squatter.serverPort());
        }
        Connection probe(shared_db_settings());
        reset_tables(probe);
        {
            Station station(env(shared_db_settings()));
            Settings settings = settings_for(shared_db_settings(), true);
            settings.port = port;
            station.guarded([&] { station.start(settings); });
            QVERIFY(!station.database_started());
            probe.execute("INSERT INTO online VALUES ('Kept', 'red', 'Yak-9');");
            probe.execute("INSERT INTO history (id, `date`, name, aircraft, time_in, time_out, time_sum) VALUES (0, "
                          "'2026-12-15', 'Kept', 'Yak-9', '10:00:00', '00:00:00', "
                          "'00:00:00');");
            station.shutdown(true);
        }
        QCOMPARE(table_rows(probe, "SELECT name FROM online"), QList<QByteArray>{"Kept"});
        QCOMPARE(table_rows(probe, "SELECT time_out FROM history"), QList<QByteArray>{"00:00:00"});
    }

    // A peer that reset before its address could be read is still refused in a readable line.
    void a_refused_peer_without_an_address_is_unknown()
    {
        Station station(env(shared_db_settings()));
        emit station.feed().server.refused(QHostAddress(), FeedListener::Refusal::NotAllowed);
        QCOMPARE(log_texts(station), QStringList{u"Отклонено соединение с адреса (неизвестен): его нет в "
                                                 "списке allow файла main.ini"_s});
    }

    // A journal is hostile like any file: what cannot be read is logged, what can is written.
    void a_damaged_journal_is_logged_line_by_line()
    {
        Connection probe(shared_db_settings());
        reset_tables(probe);
        set_time(probe, "2026-12-15 10:00:00");
        QFile file(journal());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("open\t" + QByteArray::number(now_ms) + "\tSokol\tYak-9\n" + "close\tsoon\tSokol\n" +
                   "open\t1\tname\\qbad\tYak\n" + "launch\t1\n\x01\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        // The run that left it was last known alive five minutes later.
        set_time(probe, "2026-12-15 10:05:00");
        write_private(dir->filePath("QVT_alive.txt"), QByteArray::number(now_ms) + '\n');
        Station station(env(shared_db_settings()));
        station.start(settings_for(shared_db_settings(), false));
        QVERIFY(StationProbe(station).wait_for_database());
        QTRY_VERIFY(!QFile::exists(journal()));
        QCOMPARE(table_rows(probe, "SELECT name, time_in, time_out FROM history"),
                 QList<QByteArray>{"Sokol|10:00:00|10:05:00"});
        const QString bad = u"Журнал полетов: строка не разобрана: "_s;
        const QStringList log = log_texts(station);
        QVERIFY(log.contains(bad + "\"close\\tsoon\\tSokol\""));
        QVERIFY(log.contains(bad + "\"open\\t1\\tname\\\\qbad\\tYak\""));
        QVERIFY(log.contains(bad + "\"launch\\t1\""));
        QVERIFY(log.contains(bad + "\"\\x01\""));
    }

    // A journal replayed twice (a crash during its replay, or before its removal) leaves each
    // flight once; one written against another database is set aside, not written.
    void a_journal_is_written_once_and_only_where_it_belongs_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("starts");
        QTest::addColumn<QList<QByteArray>>("history");
        QTest::addColumn<QString>("refused"); // the start of the log line that sets it aside
        const QList<QByteArray> flight{"Sokol|10:00:00|10:05:00"};
        const QString elsewhere = u"Журнал полетов с прошлого запуска относится к другой базе данных ("_s;
        QTest::newRow("replayed once") << QByteArray() << 1 << flight << QString();
        QTest::newRow("replayed twice") << QByteArray() << 2 << flight << QString();
        QTest::newRow("another database")
            << QByteArray("#qvt-journal\t2\t0\thost=elsewhere port=3306 socket= database=other\t\n") << 1
            << QList<QByteArray>{}
            << elsewhere +
                   u"host=elsewhere port=3306 socket= database=other): записей не записано: 2; журнал отложен в "_s;
        const DbSettings here = shared_db_settings();
        const QByteArray target = "host=" + here.host + " port=" + QByteArray::number(here.port) +
                                  " socket=" + here.unix_socket + " database=" + here.database;
        QTest::newRow("this database's name on another server")
            << journal_header(0, target, "db.elsewhere 3306 /var/lib/mysql/ 7 skyvex") << 1 << QList<QByteArray>{}
            << elsewhere + "written for db.elsewhere 3306 /var/lib/mysql/ 7 skyvex, not ";
    }
    void a_journal_is_written_once_and_only_where_it_belongs()
    {
        QFETCH(QByteArray, header);
        QFETCH(int, starts);
        QFETCH(QList<QByteArray>, history);
        QFETCH(QString, refused);
        Connection probe(shared_db_settings());
        reset_tables(probe);
        set_time(probe, "2026-12-15 10:05:00");
        const QByteArray opened = QByteArray::number(now_ms - 300000), closed = QByteArray::number(now_ms);
        const QByteArray text = header + "open\t" + opened + "\tSokol\tYak-9\nclose\t" + closed + "\tSokol\n";
        QStringList log;
        for (int i = 0; i < starts; ++i) {
            write_private(journal(), text);
            Station station(env(shared_db_settings()));
            station.start(settings_for(shared_db_settings(), false));
            QVERIFY(StationProbe(station).wait_for_database());
            log = log_texts(station);
        }
        QCOMPARE(table_rows(probe, "SELECT name, time_in, time_out FROM history"), history);
        QVERIFY(!QFile::exists(journal()));
        if (!refused.isEmpty()) {
            QVERIFY2(std::any_of(log.begin(), log.end(), [&](const QString &line) { return line.startsWith(refused); }),
                     qPrintable(log.join('\n')));
            QCOMPARE(QDir(dir->path()).entryList({"QVT_journal.*.txt"}).size(), 1);
        }
    }

    // A journal carries each flight's side and mission run and the missions loaded while the
    // database was away: replayed twice it leaves each run once; an older version's records,
    // which have neither, leave them not known.
    void a_journal_keeps_sides_and_mission_runs_data()
    {
        QTest::addColumn<bool>("older");
        QTest::addColumn<int>("starts");
        QTest::addColumn<QList<QByteArray>>("history");
        QTest::addColumn<QList<QByteArray>>("runs");
        const QList<QByteArray> history{"Sokol|10:01:00|10:06:00|1|Crimea.mis", "Orel|10:01:00|10:10:00|2|Crimea.mis"};
        // Crimea's peak and flights (Sokol's 5 minutes, Orel's 9) as the records tell them.
        const QList<QByteArray> runs{"Crimea.mis|2026-12-15 10:00:00|2026-12-15 10:05:00|2|2|2|840",
                                     "Kuban.mis|2026-12-15 10:05:00|2026-12-15 10:10:00|0|0|0|0"};
        QTest::newRow("replayed once") << false << 1 << history << runs;
        QTest::newRow("replayed twice") << false << 2 << history << runs;
        QTest::newRow("an older version's")
            << true << 1 << QList<QByteArray>{"Sokol|10:01:00|10:06:00|NULL|NULL", "Orel|10:01:00|10:10:00|NULL|NULL"}
            << QList<QByteArray>{};
    }
    void a_journal_keeps_sides_and_mission_runs()
    {
        QFETCH(bool, older);
        QFETCH(int, starts);
        QFETCH(QList<QByteArray>, history);
        QFETCH(QList<QByteArray>, runs);
        Connection probe(shared_db_settings());
        reset_tables(probe);
        set_time(probe, "2026-12-15 10:10:00");
        const auto at = [&](int minutes_before) { return '\t' + QByteArray::number(now_ms - minutes_before * 60000); };
        const QByteArray crimea = at(10);
        const QList<QByteArray> pulse{"2026-12-15 09:59:00|2026-12-15 10:10:00", "10:01|2|2", "10:06|1|1", "10:10|0|0"};
        const QByteArray text = older ? "open" + at(9) + "\tSokol\tYak-9\nopen" + at(9) + "\tOrel\tLa-5\nclose" +
                                            at(4) + "\tSokol\nclose_all" + at(0) + '\n'
                                      : "connected" + at(11) + "\nmission" + crimea + "\tCrimea.mis\nopen" + at(9) +
                                            "\tSokol\tYak-9\t1" + crimea + "\t1\nopen" + at(9) + "\tOrel\tLa-5\t2" +
                                            crimea + "\t2\nmission" + at(5) + "\tKuban.mis\nclose" + at(4) +
                                            "\tSokol\t1\nclose_all" + at(0) + '\n';
        for (int i = 0; i < starts; ++i) {
            write_private(journal(), text);
            Station station(env(shared_db_settings()));
            station.start(settings_for(shared_db_settings(), false));
            QVERIFY(StationProbe(station).wait_for_database());
        }
        QVERIFY(!QFile::exists(journal()));
        QCOMPARE(table_rows(probe, "SELECT h.name, h.time_in, h.time_out, h.side, r.mission FROM history h LEFT JOIN "
                                   "mission_runs r ON r.id = h.run_id ORDER BY h.id"),
                 history);
        QCOMPARE(table_rows(probe, "SELECT mission, loaded, ended, peak, pilots, flights, seconds FROM mission_runs "
                                   "ORDER BY loaded"),
                 runs);
        QCOMPARE(table_rows(probe, "SELECT CONCAT_WS('|', connected, disconnected) FROM server_periods UNION ALL "
                                   "SELECT CONCAT_WS('|', DATE_FORMAT(minute, '%H:%i'), peak, closing) FROM pulse "
                                   "WHERE minute < '2026-12-16'"),
                 older ? QList<QByteArray>{"10:10|0|0"} : pulse);
    }

    // What is in the journal's place but cannot be trusted is refused at once, never read and
    // never waited on, and moved out of the way.
    void an_untrusted_journal_is_refused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("a named pipe") << "fifo"
                                      << "not a regular file";
        QTest::newRow("readable by others") << "world"
                                            << "others may read or write it (mode 644)";
        QTest::newRow("another user's") << "foreign"
                                        << "owned by user 65534";
        QTest::newRow("a link") << "link"
                                << "Too many levels of symbolic links";
        QTest::newRow("a header that cannot be read") << "header"
                                                      << "its header cannot be read";
    }
    void an_untrusted_journal_is_refused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        Connection probe(shared_db_settings());
        reset_tables(probe);
        const QByteArray path = QFile::encodeName(journal());
        const QByteArray line = "open\t" + QByteArray::number(now_ms) + "\tSokol\tYak-9\n";
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == "link") {
            write_private(dir->filePath("elsewhere"), line);
            QVERIFY(QFile::link(dir->filePath("elsewhere"), journal()));
        } else if (kind == "header") {
            write_private(journal(), "#qvt-journal\t2\tsoon\thost=\tserver\n" + line);
        } else {
            write_private(journal(), line);
            if (kind == "world")
                QVERIFY(QFile::setPermissions(journal(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                             QFile::ReadOther));
            if (kind == "foreign" && (::geteuid() != 0 || ::chown(path.constData(), 65534, 65534) != 0))
                QSKIP("giving a file to another user needs root");
        }
        Station station(env(shared_db_settings()));
        station.start(settings_for(shared_db_settings(), true));
        QVERIFY(StationProbe(station).wait_for_database());
        const QStringList log = log_texts(station);
        QVERIFY2(std::any_of(log.begin(), log.end(),
                             [&](const QString &text) {
                                 return text.startsWith(u"Журнал полетов не прочитан: "_s) && text.contains(why) &&
                                        text.contains(u"журнал отложен в "_s);
                             }),
                 qPrintable(log.join('\n')));
        QVERIFY(table_rows(probe, "SELECT name FROM history").isEmpty());
        QVERIFY(!QFileInfo::exists(journal()) && !QFileInfo(journal()).isSymLink());
    }

    // Flights a crash left open end at the last moment the program was known alive, read from
    // QVT_alive.txt or the journal; with no such moment, or one later than the present (a clock
    // that ran ahead), they end at their own start and are pruned. A journal's record of a start
    // that never reached the database closes as that start would have.
    void crash_left_flights_close_at_the_last_moment_alive_data()
    {
        QTest::addColumn<QByteArray>("alive");        // QVT_alive.txt: a database time, "far" or none; " stopped"
        QTest::addColumn<QByteArray>("journal_text"); // lines, with database times in {braces}
        QTest::addColumn<QList<QByteArray>>("history");
        QTest::addColumn<QStringList>("logged"); // lines, "*" standing for any text
        const QString closed = u"Полеты, оставшиеся открытыми после прошлого запуска, закрыты временем "
                               "последней работы программы ("_s;
        const QString later = u"; из них начатые позже закрыты временем своего начала и удалены: "_s;
        const QString unknown = u"Полеты, оставшиеся открытыми после прошлого запуска, закрыты временем "
                                "своего начала и удалены (время последней работы программы неизвестно): "_s;
        const QString far_alive = u"Время последней работы программы в *QVT_alive.txt (9999-12-31 23:59:59 "
                                  "UTC) позже текущего (*): не используется"_s;
        const QString far_journal = u"Журнал полетов *QVT_journal.txt: записей со временем позже текущего (*) "
                                    "не записано: 1, самое позднее 9999-12-31 23:59:59 UTC"_s;
        const QByteArray sokol_30 = "Sokol|10:00:00|10:30:00|00:30:00";
        QTest::newRow("moment known") << QByteArray("10:30:00") << QByteArray() << QList<QByteArray>{sokol_30}
                                      << QStringList{closed + "2026-12-15 10:30:00): 1"};
        // A clean stop whose database did not answer leaves its flights open too: closed the same
        // way, and not taken for a crash.
        QTest::newRow("a clean stop's moment")
            << QByteArray("10:30:00 stopped") << QByteArray() << QList<QByteArray>{sokol_30}
            << QStringList{u"Прошлый запуск программы остановлен штатно, 2026-12-15 *"_s,
                           closed + "2026-12-15 10:30:00): 1"};
        QTest::newRow("moment not known")
            << QByteArray() << QByteArray() << QList<QByteArray>{} << QStringList{unknown + "1"};
        QTest::newRow("alive mark in the future")
            << QByteArray("far") << QByteArray() << QList<QByteArray>{} << QStringList{far_alive, unknown + "1"};
        QTest::newRow("alive mark in the future, the journal's moment trusted")
            << QByteArray("far") << QByteArray("open\t{10:20:00}\tOrel\tLa-5\n")
            << QList<QByteArray>{"Sokol|10:00:00|10:20:00|00:20:00"}
            << QStringList{far_alive, closed + "2026-12-15 10:20:00): 2"};
        QTest::newRow("a journal moment in the future")
            << QByteArray("10:30:00") << QByteArray("close\t{far}\tSokol\n") << QList<QByteArray>{sokol_30}
            << QStringList{far_journal, closed + "2026-12-15 10:30:00): 1"};
        // The last run's start had no database: it left its close of the run before in the
        // journal, then a flight of its own. Kite began after the first run's last note.
        QTest::newRow("a start's close carried in the journal")
            << QByteArray("11:30:00")
            << QByteArray("open\t{10:40:00}\tKite\tI-16\nclose_left\t{10:30:00}\n"
                          "close\t{11:00:00}\tPilot\nopen\t{11:00:00}\tPilot\tYak-1\n")
            << QList<QByteArray>{sokol_30, "Pilot|11:00:00|11:30:00|00:30:00"}
            << QStringList{closed + "2026-12-15 10:30:00): 2" + later + "1", closed + "2026-12-15 11:30:00): 1"};
    }
    void crash_left_flights_close_at_the_last_moment_alive()
    {
        QFETCH(QByteArray, alive);
        QFETCH(QByteArray, journal_text);
        QFETCH(QList<QByteArray>, history);
        QFETCH(QStringList, logged);
        Connection probe(shared_db_settings());
        reset_tables(probe);
        probe.execute("INSERT INTO history (id, `date`, name, aircraft, time_in, time_out, time_sum) VALUES (0, "
                      "'2026-12-15', 'Sokol', 'Yak-9', '10:00:00', '00:00:00', "
                      "'00:00:00');");
        // Far: 9999-12-31 23:59:59 UTC, as a clock far ahead would have noted it.
        const auto moment = [&](const QByteArray &time) {
            return time == "far" ? QByteArray("253402300799000")
                                 : QByteArray::number(moment_ms(probe, "2026-12-15 " + time));
        };
        if (!alive.isEmpty()) {
            const QList<QByteArray> words = alive.split(' ');
            write_private(dir->filePath("QVT_alive.txt"),
                          moment(words[0]) + (words.size() > 1 ? " " + words[1] : "") + '\n');
        }
        if (!journal_text.isEmpty()) {
            QByteArray text = journal_text;
            for (qsizetype open = text.indexOf('{'); open >= 0; open = text.indexOf('{')) {
                const qsizetype close = text.indexOf('}', open);
                text.replace(open, close - open + 1, moment(text.mid(open + 1, close - open - 1)));
            }
            write_private(journal(), text);
        }
        set_time(probe, "2026-12-15 14:00:00");
        Station station(env(shared_db_settings()));
        station.start(settings_for(shared_db_settings(), true));
        QVERIFY(StationProbe(station).wait_for_database());
        QCOMPARE(table_rows(probe, "SELECT name, time_in, time_out, time_sum FROM history ORDER BY id"), history);
        const QStringList log = log_texts(station);
        const bool stopped = alive.endsWith(" stopped");
        const QString crash = u"Прошлый запуск программы завершился без штатной остановки"_s;
        QCOMPARE(std::any_of(log.begin(), log.end(), [&](const QString &text) { return text.startsWith(crash); }),
                 !stopped && !alive.isEmpty());
        for (const QString &line : logged) {
            const QRegularExpression pattern('^' + QRegularExpression::escape(line).replace("\\*", ".*") + '$');
            QVERIFY2(std::any_of(log.begin(), log.end(),
                                 [&](const QString &text) { return pattern.match(text).hasMatch(); }),
                     qPrintable(line + "\nnot in:\n" + log.join('\n')));
        }
        // This run notes its own moment for the next start.
        QCOMPARE(file_bytes(dir->filePath("QVT_alive.txt")).trimmed(), QByteArray::number(now_ms));
    }

    // A start that never reached its database, then a crash: its close of the run before stays
    // in the journal beside its own flights, and the next start writes it as that start would
    // have, before them. Kite began after the first run's last note, Pilot in the second run.
    void a_start_without_its_database_keeps_its_close_in_the_journal()
    {
        PrivateServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        QVERIFY(bring_schema_up_to_date(server.settings()).current);
        Connection probe(server.settings());
        probe.execute("INSERT INTO history (id, `date`, name, aircraft, time_in, time_out, time_sum) VALUES (0, "
                      "'2026-12-15', 'Sokol', 'Yak-9', '10:00:00', '00:00:00', "
                      "'00:00:00'), (0, '2026-12-15', 'Kite', 'I-16', '10:40:00', '00:00:00', '00:00:00');");
        const QByteArray first_noted = QByteArray::number(moment_ms(probe, "2026-12-15 10:30:00"));
        write_private(dir->filePath("QVT_alive.txt"), first_noted + '\n');
        server.stop();
        {
            set_time(probe, "2026-12-15 11:00:00");
            Station crashed(env(server.settings()));
            crashed.start(settings_for(server.settings(), true));
            crashed.feed().skyvex_read("Pilot 1 Yak-1 1");
            QTRY_VERIFY_WITH_TIMEOUT(file_bytes(journal()).contains("\tPilot\tYak-1\t1\t0\t1\n"), 20000);
            QVERIFY2(file_bytes(journal()).contains("\nclose_left\t" + first_noted + "\n"),
                     file_bytes(journal()).constData());
            set_time(probe, "2026-12-15 11:30:00");
            QTRY_COMPARE_WITH_TIMEOUT(file_bytes(dir->filePath("QVT_alive.txt")).trimmed(), QByteArray::number(now_ms),
                                      20000);
        }
        QVERIFY(server.start());
        set_time(probe, "2026-12-15 12:00:00");
        Station next(env(server.settings()));
        next.start(settings_for(server.settings(), false));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(journal()), 20000);
        QVERIFY(StationProbe(next).wait_for_database());
        QCOMPARE(table_rows(probe, "SELECT name, time_in, time_out, time_sum FROM history ORDER BY id"),
                 (QList<QByteArray>{"Sokol|10:00:00|10:30:00|00:30:00", "Pilot|11:00:00|11:30:00|00:30:00"}));
    }

    // kill -9 right after joins, then the same pilots join again: the flights the crashed run
    // knew end by its last note of being alive, the ones it knew for less are pruned, and no
    // pilot ever holds two open flights.
    void a_crash_after_joins_then_the_same_pilots_again()
    {
        Connection probe(shared_db_settings());
        reset_tables(probe);
        const char *open_twice =
            "SELECT name FROM history WHERE time_out = '00:00:00' GROUP BY name HAVING COUNT(*) > 1";
        {
            set_time(probe, "2026-12-15 10:00:00");
            Station crashed(env(shared_db_settings()));
            crashed.start(settings_for(shared_db_settings(), true));
            crashed.feed().skyvex_read("Sokol 1 Yak-9 1");
            set_time(probe, "2026-12-15 10:05:00");
            const QByteArray noted = QByteArray::number(now_ms);
            QTRY_COMPARE_WITH_TIMEOUT(file_bytes(dir->filePath("QVT_alive.txt")).trimmed(), noted, 20000);
            set_time(probe, "2026-12-15 10:05:01");
            crashed.feed().skyvex_read("Orel 2 La-5 1");
            QVERIFY(StationProbe(crashed).wait_for_database());
            QCOMPARE(table_rows(probe, "SELECT name FROM history WHERE time_out = '00:00:00' ORDER BY name"),
                     (QList<QByteArray>{"Orel", "Sokol"}));
            // Gone without its shutdown, as a kill leaves it, before its next note.
            QCOMPARE(file_bytes(dir->filePath("QVT_alive.txt")).trimmed(), noted);
        }
        set_time(probe, "2026-12-15 10:30:00");
        Station next(env(shared_db_settings()));
        next.start(settings_for(shared_db_settings(), true));
        next.feed().skyvex_read("Sokol 1 Yak-9 1");
        next.feed().skyvex_read("Orel 2 La-5 1");
        QVERIFY(StationProbe(next).wait_for_database());
        QCOMPARE(table_rows(probe, "SELECT name, time_in, time_out, time_sum FROM history ORDER BY id"),
                 (QList<QByteArray>{"Sokol|10:00:00|10:05:00|00:05:00", "Sokol|10:30:00|00:00:00|00:00:00",
                                    "Orel|10:30:00|00:00:00|00:00:00"}));
        QVERIFY(table_rows(probe, open_twice).isEmpty());
        QVERIFY2(log_texts(next).contains(u"Полеты, оставшиеся открытыми после прошлого запуска, закрыты "
                                          "временем последней работы программы (2026-12-15 10:05:00): 2; из них "
                                          "начатые позже закрыты временем своего начала и удалены: 1"_s),
                 qPrintable(log_texts(next).join('\n')));
        set_time(probe, "2026-12-15 10:40:00");
        next.shutdown(false);
        QCOMPARE(table_rows(probe, "SELECT name, time_in, time_out FROM history WHERE time_out = '00:00:00'"),
                 QList<QByteArray>{});
    }

    // The status shows an event the moment it is read, whatever the database is doing: here a
    // frozen server holds the worker for seconds.
    void events_show_at_once_while_the_database_is_frozen()
    {
        PrivateServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        DbSettings quick = server.settings();
        quick.read_timeout_s = quick.write_timeout_s = 2;
        Station station(env(quick));
        station.start(settings_for(quick, true));
        QVERIFY(StationProbe(station).wait_for_database());
        server.pause();
        station.feed().skyvex_read("A 1 Yak-9 1");
        station.feed().skyvex_read("B 2 La-5 1");
        station.feed().skyvex_read("x\\Kuban.mis ]");
        QCOMPARE(station.feed().players(), 2);
        QCOMPARE(station.feed().mission(), QByteArray("Kuban.mis"));
        QCOMPARE(
            log_texts(station).mid(log_texts(station).size() - 3),
            (QStringList{u"A зашел за red на Yak-9"_s, u"B зашел за blue на La-5"_s, u"Загружена миссия Kuban.mis"_s}));
        server.resume();
        QVERIFY(StationProbe(station).wait_for_database());
        Connection probe(server.settings());
        QTRY_COMPARE_WITH_TIMEOUT(table_rows(probe, "SELECT name FROM online ORDER BY name"),
                                  (QList<QByteArray>{"A", "B"}), 20000);
    }

    // A wrong password is an outage like any other: the log says who was refused and in the
    // server's words, the program keeps trying, and a grant put right meanwhile is used.
    void a_wrong_password_fixed_while_waiting()
    {
        Connection root(shared_db_settings());
        reset_tables(root);
        const QList<std::string> accounts = {"'qvt_pw'@'localhost'", "'qvt_pw'@'127.0.0.1'", "'qvt_pw'@'%'"};
        for (const std::string &account : accounts) {
            root.execute("DROP USER IF EXISTS " + account);
            root.execute("CREATE USER " + account + " IDENTIFIED BY 'right'");
            root.execute("GRANT SELECT, INSERT, UPDATE, DELETE ON skyvex.* TO " + account);
        }
        const auto drop_users = qScopeGuard([&] {
            for (const std::string &account : accounts)
                root.execute("DROP USER IF EXISTS " + account);
        });
        DbSettings database = shared_db_settings();
        database.user = "qvt_pw";
        Station station(env(database));
        Settings settings = settings_for(database, false);
        settings.password = "typed";
        QCOMPARE(station.start(settings), Station::Started::Running);
        station.feed().skyvex_read(to_cp1251(u"Иван 1 La-7 1"_s));
        QVERIFY(StationProbe(station).wait_for_database());
        const QString first = log_texts(station).value(0);
        QVERIFY2(first.startsWith(u"Ошибка соединения с базой данных qvt_pw@"_s + QString::fromLatin1(database.host) +
                                  u':' + QString::number(database.port) +
                                  u", база skyvex: SQL Error: Access denied for "
                                  "user 'qvt_pw'@"_s),
                 qPrintable(first));

        for (const std::string &account : accounts)
            root.execute("ALTER USER " + account + " IDENTIFIED BY 'typed'");
        QTRY_COMPARE_WITH_TIMEOUT(table_rows(root, "SELECT name FROM online"), QList<QByteArray>{to_cp1251(u"Иван"_s)},
                                  20000);
        StationProbe(station).take_reports();
        // The same refusal again is not logged again within ten minutes.
        const QStringList texts = log_texts(station);
        QCOMPARE(std::count_if(texts.begin(), texts.end(),
                               [](const QString &line) { return line.contains("Access denied"); }),
                 1);
    }

    // main.ini's database, db_port and socket: an empty database of another name, on a port
    // the environment does not know, gets its tables at start-up and then the feed.
    void a_database_of_another_name_and_port()
    {
        Connection root(shared_db_settings());
        root.execute("DROP DATABASE IF EXISTS skyvex_second");
        root.execute("CREATE DATABASE skyvex_second CHARACTER SET cp1251");
        const auto drop = qScopeGuard([&] { root.execute("DROP DATABASE IF EXISTS skyvex_second"); });
        DbSettings elsewhere = shared_db_settings();
        elsewhere.port = 1; // what main.ini says wins
        Station station(env(elsewhere));
        Settings settings = settings_for(shared_db_settings(), false);
        settings.database = "skyvex_second";
        settings.db_port = QByteArray::number(shared_db_settings().port);
        QCOMPARE(station.start(settings), Station::Started::Running);
        QVERIFY(station.database_ready());
        QVERIFY(log_texts(station).contains(u"Схема базы skyvex_second: создается таблица history"_s));
        station.feed().skyvex_read(to_cp1251(u"Иван 1 La-7 1"_s));
        QVERIFY(StationProbe(station).wait_for_database());
        QCOMPARE(table_rows(root, "SELECT name FROM skyvex_second.online"), QList<QByteArray>{to_cp1251(u"Иван"_s)});
        station.shutdown(false);
    }
    // A database that first answers after the start-up gets its tables then, before the events
    // held meanwhile are written into them.
    void an_empty_database_that_comes_later_gets_its_tables_first()
    {
        Connection root(shared_db_settings());
        root.execute("DROP DATABASE IF EXISTS skyvex_later");
        const auto drop = qScopeGuard([&] { root.execute("DROP DATABASE IF EXISTS skyvex_later"); });
        Station station(env(shared_db_settings()));
        Settings settings = settings_for(shared_db_settings(), true);
        settings.database = "skyvex_later";
        QCOMPARE(station.start(settings), Station::Started::Running);
        QVERIFY(!station.database_ready());
        QVERIFY2(log_texts(station).value(0).contains("Unknown database 'skyvex_later'"),
                 qPrintable(log_texts(station).value(0)));
        station.feed().skyvex_read(to_cp1251(u"Иван 1 La-7 1"_s));
        root.execute("CREATE DATABASE skyvex_later CHARACTER SET cp1251");
        const auto online = [&] {
            try {
                return table_rows(root, "SELECT name FROM skyvex_later.online");
            } catch (const DbError &) {
                return QList<QByteArray>{}; // not made yet
            }
        };
        QTRY_COMPARE_WITH_TIMEOUT(online(), QList<QByteArray>{to_cp1251(u"Иван"_s)}, 20000);
        QCOMPARE(table_rows(root, "SELECT name, aircraft FROM skyvex_later.history"),
                 QList<QByteArray>{to_cp1251(u"Иван|La-7"_s)});
        StationProbe(station).take_reports();
        QVERIFY(log_texts(station).contains(u"Схема базы skyvex_later: создается таблица history"_s));
        station.shutdown(false);
    }
};

QTEST_GUILESS_MAIN(TestStation)
#include "test_station.moc"
