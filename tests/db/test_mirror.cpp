// The mirror against a real MariaDB: what each feed text does to the tables, the count, the
// mission and the log. Time on the database side is set through the session's timestamp, so
// flight lengths are exact without sleeping.
#include "db/mirror.h"
#include "log/event_log.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"

#include <QtTest>

namespace {

QByteArray join(const QByteArray &name, char coalition, const QByteArray &aircraft)
{
    return name + ' ' + coalition + ' ' + aircraft + " 1";
}

QByteArray leave(const QByteArray &name) { return name + " 0 Bf-109 0"; }

} // namespace

class TestMirror : public QObject {
    Q_OBJECT

    std::unique_ptr<Connection> db;     // the mirror's connection
    std::unique_ptr<Connection> probe;  // the test's own view of the tables
    std::unique_ptr<EventLog> log;
    std::unique_ptr<Mirror> mirror;

    QList<QByteArray> log_texts() const
    {
        QList<QByteArray> texts;
        for (qsizetype i = 0; i < log->size(); ++i)
            texts << log->line(i).mid(10); // without "HH:MM:SS. "
        return texts;
    }
    QList<QByteArray> rows(const char *sql) { return table_rows(*probe, sql); }
    // The database's clock for the mirror's connection.
    void set_db_time(const char *timestamp)
    {
        db->execute("SET timestamp = UNIX_TIMESTAMP(?);", {QByteArray(timestamp)});
    }

private slots:
    void init()
    {
        db = std::make_unique<Connection>(shared_db_settings());
        probe = std::make_unique<Connection>(shared_db_settings());
        reset_tables(*probe);
        log = std::make_unique<EventLog>([] { return QTime(9, 0, 0); });
        mirror = std::make_unique<Mirror>(*db, *log);
    }

    void join_rejoin_and_leave()
    {
        QSignalSpy players(mirror.get(), &Mirror::players_changed);
        mirror->on_text(join("Sokol 1", '1', "Yak-9"));
        QCOMPARE(rows("SELECT * FROM online"), QList<QByteArray>{"Sokol 1|red|Yak-9"});
        QCOMPARE(mirror->players(), 1);

        mirror->on_text(join("Sokol 1", '2', "La-5FN"));
        QCOMPARE(rows("SELECT * FROM online"), QList<QByteArray>{"Sokol 1|blue|La-5FN"});
        QCOMPARE(mirror->players(), 1);

        mirror->on_text(leave("Sokol 1"));
        QVERIFY(rows("SELECT * FROM online").isEmpty());
        QCOMPARE(mirror->players(), 0);
        QCOMPARE(players.size(), 3);
        QCOMPARE(log_texts(), (QList<QByteArray>{ru("Sokol 1 зашел за red на Yak-9"),
                                                  ru("Sokol 1 зашел за blue на La-5FN"),
                                                  ru("Sokol 1 отключился (или зашел за зрителя)")}));
        QCOMPARE(log->line(0).left(10), QByteArray("12:00:00. "));
    }

    void count_follows_the_pilots_in_the_table()
    {
        QList<int> seen;
        mirror->on_text(leave("Nobody"));
        seen << mirror->players();
        for (const char *name : {"A", "B", "C"}) {
            mirror->on_text(join(name, '0', "I-16"));
            seen << mirror->players();
        }
        mirror->on_text(join("B", '0', "I-153")); // rejoin
        seen << mirror->players();
        for (const char *name : {"A", "B", "C", "C"}) {
            mirror->on_text(leave(name));
            seen << mirror->players();
        }
        QCOMPARE(seen, (QList<int>{0, 1, 2, 3, 3, 2, 1, 0, 0}));
        QCOMPARE(log_texts().first(), ru("Nobody отключился (или зашел за зрителя)"));
    }

    void names_are_stored_literally_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("quotes") << QByteArray("O'Brien \"Ace\"");
        QTest::newRow("backslashes") << QByteArray("C:\\pilot\\");
        QTest::newRow("sql injection") << QByteArray("'; DROP TABLE online; --");
        QTest::newRow("cyrillic") << ru("Иван Кожедуб");
        QTest::newRow("cp1251 top bytes") << QByteArray("\xC0\xDF\xE0\xFF\xA8\xB8");
        QTest::newRow("percent and underscore") << QByteArray("100%_ace");
    }
    void names_are_stored_literally()
    {
        QFETCH(QByteArray, name);
        mirror->on_text(join(name, '1', "Il-2"));
        QCOMPARE(rows("SELECT name FROM online"), QList<QByteArray>{name});
        QCOMPARE(rows("SELECT COUNT(*) FROM cur_mission"), QList<QByteArray>{"0"}); // tables intact
        mirror->on_text(leave(name));
        QVERIFY(rows("SELECT name FROM online").isEmpty());
        QCOMPARE(mirror->players(), 0);
    }

    void a_mission_replaces_the_last()
    {
        QSignalSpy shown(mirror.get(), &Mirror::mission_changed);
        mirror->on_text("C:\\Games\\Net\\dogfight\\Crimea.mis ]");
        mirror->on_text(ru("D:\\missions\\Курская дуга.mis]]"));
        QCOMPARE(rows("SELECT * FROM cur_mission"), QList<QByteArray>{ru("Курская дуга.mis")});
        QCOMPARE(mirror->mission(), ru("Курская дуга.mis"));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(log_texts(), (QList<QByteArray>{ru("Загружена миссия Crimea.mis"),
                                                  ru("Загружена миссия Курская дуга.mis")}));
    }

    void a_missing_mission_table_is_reported()
    {
        probe->execute("RENAME TABLE cur_mission TO cur_mission_away;");
        mirror->on_text("net\\Kuban.mis ]");
        mirror->on_disconnected();
        probe->execute("RENAME TABLE cur_mission_away TO cur_mission;");
        const QByteArray error = ru("Mysql-error: Не могу очистить текущую миссию");
        QCOMPARE(log_texts(), (QList<QByteArray>{error, ru("Загружена миссия Kuban.mis"),
                                                  ru("Соединение прервано (сервер отключился или меняет миссию)"),
                                                  error}));
    }

    // Texts that cannot be decoded, or carry a value outside its range, change nothing and
    // leave one line that shows them.
    void bad_texts_change_nothing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("too short") << QByteArray("a 1") << ru("Сообщение сервера не разобрано: \"a 1\"");
        QTest::newRow("no space") << QByteArray("abcdef") << ru("Сообщение сервера не разобрано: \"abcdef\"");
        QTest::newRow("space first") << QByteArray(" 1Yak 1")
                                     << ru("Сообщение сервера не разобрано: \" 1Yak 1\"");
        QTest::newRow("control bytes shown") << QByteArray("\x01\x02\r\n", 4)
                                             << ru("Сообщение сервера не разобрано: \"\\x01\\x02\\r\\n\"");
        QTest::newRow("mission without backslash")
            << QByteArray("Crimea.mis ]") << ru("Сообщение о миссии не разобрано: \"Crimea.mis ]\"");
        QTest::newRow("coalition out of range")
            << QByteArray("Sokol 7 Yak-9 1") << ru("Неизвестный код коалиции в сообщении: \"Sokol 7\"");
        QTest::newRow("empty read is ignored") << QByteArray() << QByteArray();
    }
    void bad_texts_change_nothing()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, logged);
        QSignalSpy players(mirror.get(), &Mirror::players_changed);
        mirror->on_text(text);
        QCOMPARE(log_texts(), logged.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{logged});
        QCOMPARE(players.size(), 0);
        QCOMPARE(mirror->mission(), QByteArray("None"));
        QVERIFY(rows("SELECT * FROM online").isEmpty());
        QVERIFY(rows("SELECT * FROM cur_mission").isEmpty());
    }

    void values_that_are_not_integers_are_raised_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("line break as action") << QByteArray("Sokol 1 Yak-9 1\n") << "'\n' is not a valid integer value";
        QTest::newRow("letter as action") << QByteArray("Sokol 1 Yak-9 x") << "'x' is not a valid integer value";
        QTest::newRow("letter as coalition") << QByteArray("Sokol r Yak-9 1") << "'r' is not a valid integer value";
    }
    void values_that_are_not_integers_are_raised()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        try {
            mirror->on_text(text);
            QFAIL("no error raised");
        } catch (const ConvertError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
        QVERIFY(rows("SELECT * FROM online").isEmpty());
        QCOMPARE(mirror->players(), 0);
        QVERIFY(log_texts().isEmpty());
    }

    void flight_records_data()
    {
        QTest::addColumn<QList<QByteArray>>("steps"); // "@time" sets the clock, others are feed texts
        QTest::addColumn<QList<QByteArray>>("history");
        const QByteArray j = join("Sokol", '1', "Yak-9"), l = leave("Sokol");
        QTest::newRow("90 seconds leave nothing")
            << QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:01:30", l} << QList<QByteArray>{};
        QTest::newRow("150 seconds leave one closed record")
            << QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:02:30", l}
            << QList<QByteArray>{"2026-12-15|Sokol|Yak-9|10:00:00|10:02:30|00:02:30"};
        QTest::newRow("a flight across midnight keeps its length")
            << QList<QByteArray>{"@2026-12-15 23:30:00", j, "@2026-12-16 00:40:00", l}
            << QList<QByteArray>{"2026-12-15|Sokol|Yak-9|23:30:00|00:40:00|01:10:00"};
        QTest::newRow("a rejoin closes the record and opens one")
            << QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:03:20", join("Sokol", '2', "La-5")}
            << QList<QByteArray>{"2026-12-15|Sokol|Yak-9|10:00:00|10:03:20|00:03:20",
                                 "2026-12-15|Sokol|La-5|10:03:20|00:00:00|00:00:00"};
        QTest::newRow("a short flight before a rejoin is pruned")
            << QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:00:30", join("Sokol", '2', "La-5")}
            << QList<QByteArray>{"2026-12-15|Sokol|La-5|10:00:30|00:00:00|00:00:00"};
        QTest::newRow("a disconnection closes every record")
            << QList<QByteArray>{"@2026-12-15 10:00:00", j, join("Orel", '2', "La-5"), "@2026-12-15 10:05:00",
                                 "disconnect"}
            << QList<QByteArray>{"2026-12-15|Sokol|Yak-9|10:00:00|10:05:00|00:05:00",
                                 "2026-12-15|Orel|La-5|10:00:00|10:05:00|00:05:00"};
        QTest::newRow("shutdown closes open records")
            << QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:04:00", "shutdown"}
            << QList<QByteArray>{"2026-12-15|Sokol|Yak-9|10:00:00|10:04:00|00:04:00"};
        QTest::newRow("a record open for months is held at the largest time")
            << QList<QByteArray>{"@2026-01-01 10:00:00", j, "@2026-12-15 10:00:00", l}
            << QList<QByteArray>{"2026-01-01|Sokol|Yak-9|10:00:00|10:00:00|838:59:59"};
    }
    void flight_records()
    {
        QFETCH(QList<QByteArray>, steps);
        QFETCH(QList<QByteArray>, history);
        mirror->set_use_history(true);
        for (const QByteArray &step : steps) {
            if (step.startsWith('@'))
                set_db_time(step.mid(1).constData());
            else if (step == "disconnect")
                mirror->on_disconnected();
            else if (step == "shutdown")
                mirror->on_shutdown();
            else
                mirror->on_text(step);
        }
        QCOMPARE(rows("SELECT `date`, name, aircraft, time_in, time_out, time_sum FROM history ORDER BY id"),
                 history);
    }

    void pruning_takes_only_the_pilots_short_records()
    {
        probe->execute("INSERT INTO history VALUES (0, '2026-12-01', 'Sokol', 'I-16', '10:00:00', '10:01:00', "
                       "'00:01:00'), (0, '2026-12-01', 'Orel', 'I-16', '10:00:00', '10:01:00', '00:01:00');");
        mirror->set_use_history(true);
        set_db_time("2026-12-15 10:00:00");
        mirror->on_text(join("Sokol", '1', "Yak-9"));
        set_db_time("2026-12-15 10:10:00");
        mirror->on_text(leave("Sokol"));
        QCOMPARE(rows("SELECT name, time_sum FROM history ORDER BY id"),
                 (QList<QByteArray>{"Orel|00:01:00", "Sokol|00:10:00"}));
    }

    void without_history_the_table_is_untouched()
    {
        probe->execute("INSERT INTO history VALUES (0, '2026-12-01', 'Sokol', 'I-16', '10:00:00', '00:00:00', "
                       "'00:00:00');");
        for (const QByteArray &text : {join("Sokol", '1', "Yak-9"), join("Sokol", '2', "Yak-9"), leave("Sokol")})
            mirror->on_text(text);
        mirror->on_disconnected();
        mirror->on_shutdown();
        QCOMPARE(rows("SELECT name, time_out, time_sum FROM history"),
                 QList<QByteArray>{"Sokol|00:00:00|00:00:00"});
    }

    void disconnection_resets_everything()
    {
        mirror->on_connected("game-host");
        mirror->on_text("x\\Crimea.mis ]");
        mirror->on_text(join("Sokol", '1', "Yak-9"));
        QVERIFY(mirror->online());
        mirror->on_disconnected();
        QVERIFY(!mirror->online());
        QCOMPARE(mirror->players(), 0);
        QCOMPARE(mirror->mission(), QByteArray("None"));
        QVERIFY(rows("SELECT * FROM online").isEmpty());
        QVERIFY(rows("SELECT * FROM cur_mission").isEmpty());
        QCOMPARE(log_texts().first(),
                 ru("Соединение с сервером game-host успешно установлено, начало передачи данных..."));
        QCOMPARE(log_texts().last(), ru("Соединение прервано (сервер отключился или меняет миссию)"));
    }

    // With the database gone the window and the log still follow the feed; the count does not
    // rise for pilots who could not be stored, and nothing is thrown.
    void without_a_database_the_display_goes_on()
    {
        DbSettings nowhere = shared_db_settings();
        nowhere.port = 1; // nothing listens there
        Connection down(nowhere);
        Mirror offline(down, *log);
        offline.set_use_history(true);
        offline.on_connected("");
        offline.on_text("x\\Crimea.mis ]");
        offline.on_text(join("Sokol", '1', "Yak-9"));
        offline.on_text(join("Orel", '1', "Yak-9"));
        QCOMPARE(offline.players(), 0);
        offline.on_text(leave("Sokol"));
        QCOMPARE(offline.players(), 0);
        offline.on_disconnected();
        QCOMPARE(offline.mission(), QByteArray("None"));
        const QByteArray error = ru("Mysql-error: Не могу очистить текущую миссию");
        QCOMPARE(log_texts(),
                 (QList<QByteArray>{
                     ru("Соединение с сервером  успешно установлено, начало передачи данных..."), error,
                     ru("Загружена миссия Crimea.mis"), ru("Sokol зашел за red на Yak-9"),
                     ru("Orel зашел за red на Yak-9"), ru("Sokol отключился (или зашел за зрителя)"),
                     ru("Соединение прервано (сервер отключился или меняет миссию)"), error}));
    }
};

QTEST_MAIN(TestMirror)
#include "test_mirror.moc"
