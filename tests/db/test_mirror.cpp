// The mirror against a real MariaDB: what each decoded feed event does to the tables, the
// count, the mission and the log. Every event carries the moment it arrived, so flight
// lengths are exact without sleeping.
#include "db/db_outage.h"
#include "db/mirror.h"
#include "db/mirror_context.h"
#include "db/pilot_totals.h"
#include "db/pulse.h"
#include "db/schema_check.h"
#include "feed/server_status.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"

#include <QDateTime>
#include <QtTest>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

QByteArray join(const QByteArray &name, char coalition, const QByteArray &aircraft)
{
    return name + ' ' + coalition + ' ' + aircraft + " 1";
}

QByteArray leave(const QByteArray &name) { return name + " 0 Bf-109 0"; }

// Everything the mirror and the status report, as the window would show it.
struct Recorder : StatusReports, MirrorReports {
    void logged(const QString &text) override { lines << text; }
    void players_changed(std::int32_t players) override { counts << players; }
    void mission_changed(const QByteArray &mission) override { missions << mission; }
    void online_changed(bool online) override { states << online; }
    QStringList lines;
    QList<int> counts;
    QList<QByteArray> missions;
    QList<bool> states;
};

} // namespace

class TestMirror : public QObject {
    Q_OBJECT

    std::unique_ptr<Connection> db;    // the mirror's connection
    std::unique_ptr<Connection> probe; // the test's own view of the tables
    std::unique_ptr<Recorder> seen;
    std::unique_ptr<ServerStatus> status; // what the window shows of the same events
    std::unique_ptr<Mirror> mirror;
    MirrorContext context; // as the worker stamps what it is handed
    bool keep_history = false;
    qint64 now_ms = 0;      // when the next event arrives, on our clock
    MirrorEvent close_left; // the last "closeleft" played

    QStringList log_texts() const { return seen->lines; }
    QList<QByteArray> rows(const char *sql) { return table_rows(*probe, sql); }
    // The next events arrive when the database's clock shows this ("YYYY-MM-DD HH:MM:SS").
    void set_db_time(const char *timestamp)
    {
        QDateTime wall = QDateTime::fromString(QString::fromLatin1(timestamp), "yyyy-MM-dd HH:mm:ss");
        wall.setTimeSpec(Qt::UTC);
        now_ms = wall.toMSecsSinceEpoch() - db->server_clock_offset_ms();
    }
    FeedMessage message(FeedMessage::Kind kind, const QByteArray &text = {}) const
    {
        FeedMessage made;
        made.kind = kind;
        made.at_ms = now_ms;
        made.text = text;
        return made;
    }
    // One of the program's own steps, or a record of a journal.
    MirrorEvent step(MirrorEvent::Kind kind) const
    {
        MirrorEvent made;
        made.kind = kind;
        made.at_ms = now_ms;
        made.history = keep_history;
        return made;
    }
    // Closes what a crash left open, at the clock's moment or at none known.
    MirrorEvent close_left_step(bool unknown) const
    {
        MirrorEvent made = step(MirrorEvent::Kind::CloseLeft);
        if (unknown)
            made.at_ms = 0;
        return made;
    }
    // A feed message as the station hands it on: shown, and mirrored when it asks for it.
    void apply(const FeedMessage &made)
    {
        status->apply(made);
        if (auto event = MirrorEvent::from_feed(made, keep_history))
            apply(*event);
    }
    void apply(MirrorEvent event)
    {
        context.stamp(event);
        mirror->apply(event);
    }
    // A received text, decoded as the listener's side does it, then mirrored.
    void feed(const QByteArray &text)
    {
        FeedMessage made = message(FeedMessage::Kind::Rejected);
        if (decode_feed_text(text, made))
            apply(made);
    }
    // Plays steps with history on: "@time" sets the clock, a few words name the program's own
    // events ("closeleft" at the clock's moment, "closeleft unknown" at none), anything else is
    // a feed text. Grouped, all of it is one transaction whose
    // statements go with the COMMIT, as the worker writes a backlog.
    void play(const QList<QByteArray> &steps, bool grouped)
    {
        keep_history = true;
        if (grouped) {
            db->begin();
            mirror->set_in_group(true);
        }
        for (const QByteArray &step : steps) {
            if (step.startsWith('@'))
                set_db_time(step.mid(1).constData());
            else if (step == "disconnect")
                apply(message(FeedMessage::Kind::Disconnected));
            else if (step == "connect")
                apply(message(FeedMessage::Kind::Connected));
            else if (step == "shutdown")
                apply(this->step(MirrorEvent::Kind::Shutdown));
            else if (step == "startup")
                apply(this->step(MirrorEvent::Kind::Startup));
            else if (step.startsWith("closeleft"))
                mirror->apply(close_left = close_left_step(step == "closeleft unknown"));
            else if (step == "lose totals")
                probe->execute("DELETE FROM pilot_totals;");
            else
                feed(step);
        }
        if (grouped) {
            mirror->end_group();
            db->commit();
        }
    }
    // A row of steps and what they leave, one event at a time, then (unless the test's own
    // connection changes a table in the middle, which would wait on the group's locks) in one group.
    static void add_alone_and_grouped(const char *name, const QList<QByteArray> &steps, const QList<QByteArray> &left)
    {
        QTest::newRow(name) << steps << left << false;
        if (!steps.contains("lose totals"))
            QTest::addRow("%s, in one group", name) << steps << left << true;
    }

private slots:
    void init()
    {
        db = std::make_unique<Connection>(shared_db_settings());
        probe = emptied_shared_db();
        seen = std::make_unique<Recorder>();
        status = std::make_unique<ServerStatus>(*seen);
        mirror = std::make_unique<Mirror>(*db, *seen);
        context = {};
        keep_history = false;
        now_ms = QDateTime::currentMSecsSinceEpoch();
    }

    void join_rejoin_and_leave()
    {
        feed(join("Sokol 1", '1', "Yak-9"));
        QCOMPARE(rows("SELECT * FROM online"), QList<QByteArray>{"Sokol 1|red|Yak-9"});
        QCOMPARE(status->players(), 1);

        feed(join("Sokol 1", '2', "La-5FN"));
        QCOMPARE(rows("SELECT * FROM online"), QList<QByteArray>{"Sokol 1|blue|La-5FN"});
        QCOMPARE(status->players(), 1);

        feed(leave("Sokol 1"));
        QVERIFY(rows("SELECT * FROM online").isEmpty());
        QCOMPARE(status->players(), 0);
        QCOMPARE(seen->counts, (QList<int>{1, 1, 0}));
        QCOMPARE(log_texts(), (QStringList{u"Sokol 1 зашел за red на Yak-9"_s, u"Sokol 1 зашел за blue на La-5FN"_s,
                                           u"Sokol 1 отключился (или зашел за зрителя)"_s}));
    }

    void count_follows_the_pilots_in_the_table()
    {
        QList<int> seen;
        feed(leave("Nobody"));
        seen << status->players();
        for (const char *name : {"A", "B", "C"}) {
            feed(join(name, '0', "I-16"));
            seen << status->players();
        }
        feed(join("B", '0', "I-153")); // rejoin
        seen << status->players();
        for (const char *name : {"A", "B", "C", "C"}) {
            feed(leave(name));
            seen << status->players();
        }
        QCOMPARE(seen, (QList<int>{0, 1, 2, 3, 3, 2, 1, 0, 0}));
        QCOMPARE(log_texts().first(), u"Nobody отключился (или зашел за зрителя)"_s);
    }

    // The roster the page shows at once: each pilot with the moment of the latest join, which
    // is when the pilot's flight record began.
    void the_feeds_roster_follows_joins_and_leaves()
    {
        QList<QByteArray> shown;
        struct Rosters : Recorder {
            QList<QByteArray> *shown = nullptr;
            Roster roster;
            void roster_changed(const RosterChange &change) override
            {
                QVERIFY(roster.apply(change));
                QByteArray line;
                for (const OnlinePilot &p : roster.pilots())
                    line += p.name + '|' + p.coalition + '|' + p.aircraft + '@' + QByteArray::number(p.since_ms) + ';';
                *shown << line;
            }
        } rosters;
        rosters.shown = &shown;
        ServerStatus watched(rosters);
        const auto at = [this](qint64 ms, const QByteArray &text) {
            FeedMessage made = message(FeedMessage::Kind::Rejected);
            made.at_ms = ms;
            decode_feed_text(text, made); // a text that did not decode would show in the rosters below
            return made;
        };
        watched.apply(at(1000, join("B", '1', "Yak-9")));
        watched.apply(at(2000, join("A", '2', "Bf-109")));
        watched.apply(at(3000, join("B", '2', "La-5"))); // a rejoin: a new flight
        watched.apply(at(4000, leave("Nobody")));        // not online: no change
        watched.apply(at(5000, leave("A")));
        watched.apply(message(FeedMessage::Kind::Disconnected));
        QCOMPARE(shown, (QList<QByteArray>{"B|red|Yak-9@1000;", "A|blue|Bf-109@2000;B|red|Yak-9@1000;",
                                           "A|blue|Bf-109@2000;B|blue|La-5@3000;", "B|blue|La-5@3000;", ""}));
        QVERIFY(watched.roster().isEmpty());
    }

    void names_are_stored_literally_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("quotes") << QByteArray("O'Brien \"Ace\"");
        QTest::newRow("backslashes") << QByteArray("C:\\pilot\\");
        QTest::newRow("sql injection") << QByteArray("'; DROP TABLE online; --");
        QTest::newRow("cyrillic") << to_cp1251(u"Иван Кожедуб"_s);
        QTest::newRow("cp1251 top bytes") << QByteArray("\xC0\xDF\xE0\xFF\xA8\xB8");
        QTest::newRow("percent and underscore") << QByteArray("100%_ace");
    }
    void names_are_stored_literally()
    {
        QFETCH(QByteArray, name);
        feed(join(name, '1', "Il-2"));
        QCOMPARE(rows("SELECT name FROM online"), QList<QByteArray>{name});
        QCOMPARE(rows("SELECT COUNT(*) FROM cur_mission"), QList<QByteArray>{"0"}); // tables intact
        feed(leave(name));
        QVERIFY(rows("SELECT name FROM online").isEmpty());
        QCOMPARE(status->players(), 0);
    }

    // Whatever bytes a name, an aircraft or a mission carries, one message is one log line.
    // The tables hold 32 bytes of a name: a longer one is stored cut, which the log says once per
    // name as stored (two names that begin alike are one pilot there), not at every event.
    void a_name_longer_than_the_tables_hold_is_said_once()
    {
        keep_history = true;
        const QByteArray a(32, 'A'), b(32, 'B');
        feed(join(a + "_first", '1', "Yak-9"));
        feed(leave(a + "_first"));
        feed(join(a + "_second", '2', "La-5"));
        feed(join(b + "\x01xxxxxxx", '1', "I-16"));
        feed(join(b + "\x01xxxxxxx", '2', "I-16"));
        QStringList said;
        for (const QString &line : log_texts())
            if (line.startsWith(u"Имя пилота"_s))
                said << line;
        QCOMPARE(said,
                 (QStringList{u"Имя пилота длиннее 32 байт (38 байт) сохраняется обрезанным: "_s + QLatin1String(a),
                              u"Имя пилота длиннее 32 байт (40 байт) сохраняется обрезанным: "_s + QLatin1String(b)}));
        QCOMPARE(rows("SELECT name FROM online ORDER BY name"), (QList<QByteArray>{a, b}));
        QCOMPARE(rows("SELECT DISTINCT name FROM history ORDER BY name"), (QList<QByteArray>{a, b}));
    }

    void feed_fields_are_shown_with_control_bytes_escaped()
    {
        feed(QByteArray("Ev\x01il\x1B[2J 1 Yak\x7F 1"));
        feed(QByteArray("x\\Mis\x0Bsion\x98.mis ]"));
        QCOMPARE(log_texts(), (QStringList{u"Ev\\x01il\\x1B[2J зашел за red на Yak\\x7F"_s,
                                           u"Загружена миссия Mis\\x0Bsion\\x98.mis"_s}));
        QCOMPARE(rows("SELECT name FROM online"), QList<QByteArray>{"Ev\x01il\x1B[2J"}); // stored as sent
    }

    void a_mission_replaces_the_last()
    {
        feed("C:\\Games\\Net\\dogfight\\Crimea.mis ]");
        feed(to_cp1251(u"D:\\missions\\Курская дуга.mis]]"_s));
        QCOMPARE(rows("SELECT * FROM cur_mission"), QList<QByteArray>{to_cp1251(u"Курская дуга.mis"_s)});
        QCOMPARE(status->mission(), to_cp1251(u"Курская дуга.mis"_s));
        QCOMPARE(seen->missions.size(), 2);
        QCOMPARE(log_texts(), (QStringList{u"Загружена миссия Crimea.mis"_s, u"Загружена миссия Курская дуга.mis"_s}));
    }

    void a_missing_mission_table_is_reported()
    {
        probe->execute("RENAME TABLE cur_mission TO cur_mission_away;");
        // Absorbed by design, yet a developer can see it.
        QLoggingCategory::setFilterRules("skyvex.db.debug=true");
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^absorbed 1146 SQL Error: .*cur_mission.* in DELETE FROM "
                                                            "cur_mission;$"));
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression("^absorbed 1146 .* in INSERT INTO cur_mission \\(mission\\) SELECT .*$"));
        feed("net\\Kuban.mis ]");
        QLoggingCategory::setFilterRules("skyvex.db.debug=false");
        apply(message(FeedMessage::Kind::Disconnected));
        probe->execute("RENAME TABLE cur_mission_away TO cur_mission;");
        const QString error = u"Mysql-error: Не могу очистить текущую миссию"_s;
        QCOMPARE(log_texts(), (QStringList{u"Загружена миссия Kuban.mis"_s, error,
                                           u"Соединение прервано (сервер отключился или меняет миссию)"_s, error}));
    }

    // Texts that cannot be decoded, or carry a value outside its range, change nothing and
    // leave one line that shows them.
    void bad_texts_change_nothing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("too short") << QByteArray("a 1") << u"Сообщение сервера не разобрано: \"a 1\""_s;
        QTest::newRow("no space") << QByteArray("abcdef") << u"Сообщение сервера не разобрано: \"abcdef\""_s;
        QTest::newRow("space first") << QByteArray(" 1Yak 1") << u"Сообщение сервера не разобрано: \" 1Yak 1\""_s;
        QTest::newRow("control bytes shown")
            << QByteArray("\x01\x02\x7F\t", 4) << u"Сообщение сервера не разобрано: \"\\x01\\x02\\x7F\\t\""_s;
        // No game-server message holds a line break before its end: such text is something
        // else written to the port, a web page's request for one.
        QTest::newRow("line feed inside") << QByteArray("Evil\n12:00:00. Fake 1 Yak 1")
                                          << u"Сообщение сервера с переводом строки не разобрано: "
                                             "\"Evil\\n12:00:00. Fake 1 Yak 1\""_s;
        QTest::newRow("carriage return before the end") << QByteArray("Sokol 1 Yak-9 1\r\n")
                                                        << u"Сообщение сервера с переводом строки не разобрано: "
                                                           "\"Sokol 1 Yak-9 1\\r\\n\""_s;
        QTest::newRow("a web page's post") << QByteArray("POST / HTTP/1.1\r\nHost: x\r\n\r\nx\\Injected-Mission]]")
                                           << u"Сообщение сервера с переводом строки не разобрано: "
                                              "\"POST / HTTP/1.1\\r\\nHost: x\\r\\n\\r\\nx\\\\Injected-Mission]]\""_s;
        QTest::newRow("longer than 64 KiB")
            << QByteArray(64 * 1024 + 1, 'x') << u"Сообщение сервера слишком длинное, не разобрано: 65537 байт"_s;
        QTest::newRow("mission without backslash")
            << QByteArray("Crimea.mis ]") << u"Сообщение о миссии не разобрано: \"Crimea.mis ]\""_s;
        QTest::newRow("coalition out of range")
            << QByteArray("Sokol 7 Yak-9 1") << u"Неизвестный код коалиции в сообщении: \"Sokol 7\""_s;
        QTest::newRow("empty read is ignored") << QByteArray() << QString();
    }
    void bad_texts_change_nothing()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, logged);
        feed(text);
        QCOMPARE(log_texts(), logged.isEmpty() ? QStringList{} : QStringList{logged});
        QVERIFY(seen->counts.isEmpty());
        QCOMPARE(status->mission(), QByteArray("None"));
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
            feed(text);
            QFAIL("no error raised");
        } catch (const ConvertError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
        QVERIFY(rows("SELECT * FROM online").isEmpty());
        QCOMPARE(status->players(), 0);
        QVERIFY(log_texts().isEmpty());
    }

    void flight_records_data()
    {
        QTest::addColumn<QList<QByteArray>>("steps"); // "@time" sets the clock, others are feed texts
        QTest::addColumn<QList<QByteArray>>("history");
        QTest::addColumn<bool>("grouped"); // in one transaction, its statements sent with the COMMIT
        const auto add = add_alone_and_grouped;
        const QByteArray j = join("Sokol", '1', "Yak-9"), l = leave("Sokol");
        add("90 seconds leave nothing", QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:01:30", l},
            QList<QByteArray>{});
        add("150 seconds leave one closed record",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:02:30", l},
            QList<QByteArray>{"2026-12-15|Sokol|Yak-9|10:00:00|10:02:30|00:02:30"});
        add("a flight across midnight keeps its length",
            QList<QByteArray>{"@2026-12-15 23:30:00", j, "@2026-12-16 00:40:00", l},
            QList<QByteArray>{"2026-12-15|Sokol|Yak-9|23:30:00|00:40:00|01:10:00"});
        // 00:00:00 marks an open record: a close at midnight sharp must not look like one.
        add("a leave at midnight sharp closes the record",
            QList<QByteArray>{"@2026-12-15 23:00:00", j, "@2026-12-16 00:00:00", l},
            QList<QByteArray>{"2026-12-15|Sokol|Yak-9|23:00:00|00:00:01|01:00:01"});
        add("a disconnection at midnight sharp closes every record",
            QList<QByteArray>{"@2026-12-15 23:00:00", j, "@2026-12-16 00:00:00", "disconnect", "@2026-12-16 00:10:00",
                              join("Sokol", '2', "La-5")},
            QList<QByteArray>{"2026-12-15|Sokol|Yak-9|23:00:00|00:00:01|01:00:01",
                              "2026-12-16|Sokol|La-5|00:10:00|00:00:00|00:00:00"});
        add("a rejoin closes the record and opens one",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:03:20", join("Sokol", '2', "La-5")},
            QList<QByteArray>{"2026-12-15|Sokol|Yak-9|10:00:00|10:03:20|00:03:20",
                              "2026-12-15|Sokol|La-5|10:03:20|00:00:00|00:00:00"});
        // The start-up empties the roster; the join still ends the flight left open: a pilot
        // never holds two.
        add("a join after a restart ends the flight left open",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, "startup", "@2026-12-15 10:05:00", j},
            QList<QByteArray>{"2026-12-15|Sokol|Yak-9|10:00:00|10:05:00|00:05:00",
                              "2026-12-15|Sokol|Yak-9|10:05:00|00:00:00|00:00:00"});
        add("a short flight before a rejoin is pruned",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:00:30", join("Sokol", '2', "La-5")},
            QList<QByteArray>{"2026-12-15|Sokol|La-5|10:00:30|00:00:00|00:00:00"});
        add("a disconnection closes every record",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, join("Orel", '2', "La-5"), "@2026-12-15 10:05:00",
                              "disconnect"},
            QList<QByteArray>{"2026-12-15|Sokol|Yak-9|10:00:00|10:05:00|00:05:00",
                              "2026-12-15|Orel|La-5|10:00:00|10:05:00|00:05:00"});
        add("shutdown closes open records",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:04:00", "shutdown"},
            QList<QByteArray>{"2026-12-15|Sokol|Yak-9|10:00:00|10:04:00|00:04:00"});
        // Runs of different pilots go as multi-row statements; each pilot's own keep their order.
        add("pilots joining, rejoining and leaving in turn",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, join("Orel", '2', "La-5"), "@2026-12-15 10:01:00", l,
                              join("Berkut", '1', "I-16"), "@2026-12-15 10:03:00", join("Orel", '1', "Yak-9"),
                              leave("Berkut"), "@2026-12-15 10:05:00", leave("Orel")},
            QList<QByteArray>{"2026-12-15|Orel|La-5|10:00:00|10:03:00|00:03:00",
                              "2026-12-15|Berkut|I-16|10:01:00|10:03:00|00:02:00",
                              "2026-12-15|Orel|Yak-9|10:03:00|10:05:00|00:02:00"});
        add("a record open for months is held at the largest time",
            QList<QByteArray>{"@2026-01-01 10:00:00", j, "@2026-12-15 10:00:00", l},
            QList<QByteArray>{"2026-01-01|Sokol|Yak-9|10:00:00|10:00:00|838:59:59"});
    }
    void flight_records()
    {
        QFETCH(QList<QByteArray>, steps);
        QFETCH(QList<QByteArray>, history);
        QFETCH(bool, grouped);
        play(steps, grouped);
        QCOMPARE(rows("SELECT `date`, name, aircraft, time_in, time_out, time_sum FROM history ORDER BY id"), history);
    }

    // A game of two missions, pilots on both sides and a spectator who came before the first:
    // each flight keeps the side it was flown for and the run it began in (a flight that began
    // before any mission has none, never a run of its own), and each run ends at the next
    // mission or the disconnection. The pulse keeps each minute's peak (a visit of ten seconds
    // included) and its count at the end, and the connected period ends at the disconnection.
    void a_game_of_two_missions_data()
    {
        QTest::addColumn<QList<QByteArray>>("steps");
        QTest::addColumn<QList<QByteArray>>("history");
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<QList<QByteArray>>("runs");
        QTest::addColumn<QList<QByteArray>>("pulse");
        const QList<QByteArray> steps{"@2026-12-15 09:58:00",      "connect",
                                      "@2026-12-15 09:59:00",      join("Lis", '0', "I-16"),
                                      "@2026-12-15 10:00:00",      "x\\Crimea.mis ]",
                                      join("Sokol", '1', "Yak-9"), join("Orel", '2', "La-5"),
                                      "@2026-12-15 10:01:00",      join("Berkut", '1', "I-16"),
                                      "@2026-12-15 10:01:30",      join("Gost", '0', "I-16"),
                                      "@2026-12-15 10:01:40",      leave("Gost"),
                                      "@2026-12-15 10:05:00",      leave("Lis"),
                                      "@2026-12-15 10:20:00",      leave("Sokol"),
                                      "@2026-12-15 10:30:00",      "x\\Kuban.mis ]",
                                      "@2026-12-15 10:31:00",      join("Sokol", '2', "La-5"),
                                      "@2026-12-15 10:40:00",      leave("Orel"),
                                      "@2026-12-15 10:50:00",      "disconnect"};
        const QList<QByteArray> history{
            "Lis|I-16|09:59:00|10:05:00|0|NULL", "Sokol|Yak-9|10:00:00|10:20:00|1|Crimea.mis",
            "Orel|La-5|10:00:00|10:40:00|2|Crimea.mis", "Berkut|I-16|10:01:00|10:50:00|1|Crimea.mis",
            "Sokol|La-5|10:31:00|10:50:00|2|Kuban.mis"};
        // Crimea's flights: Sokol's 20 minutes, Orel's 40 (closed during Kuban) and Berkut's 49.
        const QList<QByteArray> runs{"Crimea.mis|2026-12-15 10:00:00|2026-12-15 10:30:00|5|3|3|6540",
                                     "Kuban.mis|2026-12-15 10:30:00|2026-12-15 10:50:00|3|1|1|1140"};
        QList<QByteArray> pulse{"10:00|3|3", "10:01|5|4", "10:05|3|3", "10:20|2|2",
                                "10:30|2|2", "10:31|3|3", "10:40|2|2", "10:50|0|0"};
        // After a start-up the order of events tells which run each close changes; without one the
        // runs are found from the flights that closed.
        QList<QByteArray> after_startup = steps;
        after_startup.insert(1, "startup");
        pulse.prepend("09:59|1|1");
        QTest::newRow("alone") << steps << history << false << runs << pulse;
        QTest::newRow("in one group") << steps << history << true << runs << pulse;
        pulse.prepend("09:58|0|0");
        QTest::newRow("alone, after a start-up") << after_startup << history << false << runs << pulse;
        QTest::newRow("in one group, after a start-up") << after_startup << history << true << runs << pulse;
    }
    void a_game_of_two_missions()
    {
        QFETCH(QList<QByteArray>, steps);
        QFETCH(QList<QByteArray>, history);
        QFETCH(bool, grouped);
        QFETCH(QList<QByteArray>, runs);
        QFETCH(QList<QByteArray>, pulse);
        play(steps, grouped);
        QCOMPARE(rows("SELECT DATE_FORMAT(minute, '%H:%i'), peak, closing FROM pulse ORDER BY minute"), pulse);
        QCOMPARE(rows("SELECT h.name, h.aircraft, h.time_in, h.time_out, h.side, r.mission FROM history h "
                      "LEFT JOIN mission_runs r ON r.id = h.run_id ORDER BY h.id"),
                 history);
        QCOMPARE(
            rows("SELECT mission, loaded, ended, peak, pilots, flights, seconds FROM mission_runs ORDER BY loaded"),
            runs);
        QCOMPARE(rows("SELECT connected, disconnected FROM server_periods"),
                 QList<QByteArray>{"2026-12-15 09:58:00|2026-12-15 10:50:00"});
    }

    // Minutes older than the days kept are summed by the hour (its highest count, and its last
    // minute's count at the end); summed again, nothing changes, and recent minutes stay.
    void old_pulse_is_summed_by_the_hour()
    {
        probe->execute("INSERT INTO pulse (minute, peak, closing) VALUES ('2020-01-01 10:05:00', 3, 2), "
                       "('2020-01-01 10:40:00', 12, 1), ('2020-01-01 11:00:00', 2, 2), "
                       "(DATE_FORMAT(NOW(), '%Y-%m-%d %H:%i:00'), 4, 4)");
        QCOMPARE(pulse::sum_older(*db, 90), std::int64_t(3));
        const QList<QByteArray> hours{"2020-01-01 10:00:00|12|1", "2020-01-01 11:00:00|2|2"};
        QCOMPARE(rows("SELECT hour, peak, closing FROM pulse_hours ORDER BY hour"), hours);
        QCOMPARE(rows("SELECT peak, closing FROM pulse"), QList<QByteArray>{"4|4"});
        QCOMPARE(pulse::sum_older(*db, 90), std::int64_t(0));
        QCOMPARE(rows("SELECT hour, peak, closing FROM pulse_hours ORDER BY hour"), hours);
    }

    // A database whose account could not add the side and run columns nor the runs' table still
    // gets every flight, alone and then in groups, once a lone event has found it out.
    void an_older_schema_still_gets_its_flights()
    {
        probe->execute("ALTER TABLE history DROP KEY runs, DROP COLUMN side, DROP COLUMN run_id");
        probe->execute("RENAME TABLE mission_runs TO mission_runs_kept");
        const auto restore = qScopeGuard([&] {
            try {
                Connection again(shared_db_settings());
                again.execute("RENAME TABLE mission_runs_kept TO mission_runs");
                again.execute("ALTER TABLE history ADD COLUMN side TINYINT UNSIGNED NULL DEFAULT NULL, ADD COLUMN "
                              "run_id INT UNSIGNED NULL DEFAULT NULL, ADD KEY runs (run_id)");
            } catch (const DbError &error) {
                qWarning() << "the schema was not put back:" << error.what();
            }
        });
        play({"@2026-12-15 10:00:00", "x\\Crimea.mis ]", join("Sokol", '1', "Yak-9")}, false);
        play({join("Orel", '2', "La-5")}, true);
        play({"@2026-12-15 10:10:00", leave("Sokol"), leave("Orel"), join("Berkut", '1', "I-16")}, true);
        QCOMPARE(rows("SELECT name, time_in, time_out FROM history ORDER BY id"),
                 (QList<QByteArray>{"Sokol|10:00:00|10:10:00", "Orel|10:00:00|10:10:00", "Berkut|10:10:00|00:00:00"}));
        QCOMPARE(rows("SELECT name, flights FROM pilot_totals ORDER BY name"),
                 (QList<QByteArray>{"Orel|1", "Sokol|1"}));
    }

    void pruning_takes_only_the_pilots_short_records()
    {
        probe->execute("INSERT INTO history (id, `date`, name, aircraft, time_in, time_out, time_sum) VALUES (0, "
                       "'2026-12-01', 'Sokol', 'I-16', '10:00:00', '10:01:00', "
                       "'00:01:00'), (0, '2026-12-01', 'Orel', 'I-16', '10:00:00', '10:01:00', '00:01:00');");
        keep_history = true;
        set_db_time("2026-12-15 10:00:00");
        feed(join("Sokol", '1', "Yak-9"));
        set_db_time("2026-12-15 10:10:00");
        feed(leave("Sokol"));
        QCOMPARE(rows("SELECT name, time_sum FROM history ORDER BY id"),
                 (QList<QByteArray>{"Orel|00:01:00", "Sokol|00:10:00"}));
    }

    void without_history_the_table_is_untouched()
    {
        probe->execute("INSERT INTO history (id, `date`, name, aircraft, time_in, time_out, time_sum) VALUES (0, "
                       "'2026-12-01', 'Sokol', 'I-16', '10:00:00', '00:00:00', "
                       "'00:00:00');");
        for (const QByteArray &text : {join("Sokol", '1', "Yak-9"), join("Sokol", '2', "Yak-9"), leave("Sokol")})
            feed(text);
        apply(message(FeedMessage::Kind::Disconnected));
        mirror->apply(step(MirrorEvent::Kind::Shutdown));
        QCOMPARE(rows("SELECT name, time_out, time_sum FROM history"), QList<QByteArray>{"Sokol|00:00:00|00:00:00"});
    }

    void disconnection_resets_everything()
    {
        apply(message(FeedMessage::Kind::Connected, "game-host"));
        feed("x\\Crimea.mis ]");
        feed(join("Sokol", '1', "Yak-9"));
        QVERIFY(status->online());
        apply(message(FeedMessage::Kind::Disconnected));
        QVERIFY(!status->online());
        QCOMPARE(status->players(), 0);
        QCOMPARE(status->mission(), QByteArray("None"));
        QVERIFY(rows("SELECT * FROM online").isEmpty());
        QVERIFY(rows("SELECT * FROM cur_mission").isEmpty());
        QCOMPARE(log_texts().first(),
                 u"Соединение с сервером game-host успешно установлено, начало передачи данных..."_s);
        QCOMPARE(log_texts().last(), u"Соединение прервано (сервер отключился или меняет миссию)"_s);
    }

    // Start-up and shutdown leave nobody online and no mission, whatever a crash left behind.
    void startup_and_shutdown_empty_the_roster_and_the_mission_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("start-up") << int(MirrorEvent::Kind::Startup);
        QTest::newRow("shutdown") << int(MirrorEvent::Kind::Shutdown);
    }
    void startup_and_shutdown_empty_the_roster_and_the_mission()
    {
        QFETCH(int, kind);
        probe->execute("INSERT INTO online VALUES ('Left', 'red', 'Yak-9'), ('Behind', 'blue', 'La-5');");
        probe->execute("INSERT INTO cur_mission VALUES ('Old.mis');");
        mirror->apply(step(MirrorEvent::Kind(kind)));
        QVERIFY(rows("SELECT * FROM online").isEmpty());
        QVERIFY(rows("SELECT * FROM cur_mission").isEmpty());
        feed(join("Left", '1', "Yak-9")); // counted: the crash's row is gone
        QCOMPARE(status->players(), 1);
    }

    // A close that arrives for an earlier moment (a journal replayed late) never ends a flight
    // that began after it, and the prune after it never takes an open record, even though its
    // time_sum reads 00:00:00.
    void a_late_close_leaves_later_flights_alone()
    {
        keep_history = true;
        set_db_time("2026-12-15 10:00:00");
        const qint64 earlier = now_ms;
        set_db_time("2026-12-15 10:30:00");
        feed(join("Sokol", '1', "Yak-9"));
        MirrorEvent close = step(MirrorEvent::Kind::HistoryClose);
        close.at_ms = earlier;
        close.pilot.name.assign("Sokol");
        mirror->apply(close);
        MirrorEvent close_all = step(MirrorEvent::Kind::HistoryCloseAll);
        close_all.at_ms = earlier;
        mirror->apply(close_all);
        QCOMPARE(rows("SELECT name, time_in, time_out FROM history"), QList<QByteArray>{"Sokol|10:30:00|00:00:00"});
    }

    // After a crash no flight stays open and none lasts past what the program can vouch for:
    // each ends at the last moment the program was known alive, or at its own start (and is
    // pruned) when it began after it or no moment is known. One line says how many and when.
    // Written twice, the close leaves the tables as once.
    void flights_a_crash_left_open_end_by_the_last_moment_alive_data()
    {
        QTest::addColumn<QList<QByteArray>>("steps"); // as flight_records'
        QTest::addColumn<QList<QByteArray>>("history");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<bool>("grouped");
        const QByteArray j = join("Sokol", '1', "Yak-9"), o = join("Orel", '2', "La-5");
        const QString closed = u"Полеты, оставшиеся открытыми после прошлого запуска, закрыты временем "
                               "последней работы программы ("_s;
        const QString own_start = u"закрыты временем своего начала и удалены"_s;
        const auto add = [](const char *name, const QList<QByteArray> &steps, const QList<QByteArray> &history,
                            const QStringList &logged) {
            QTest::newRow(name) << steps << history << logged << false;
            QTest::addRow("%s, in one group", name) << steps << history << logged << true;
        };
        add("begun before the moment",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:05:00", "closeleft"},
            QList<QByteArray>{"Sokol|10:00:00|10:05:00|00:05:00"}, QStringList{closed + u"2026-12-15 10:05:00): 1"_s});
        add("begun after the moment",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:10:00", o, "@2026-12-15 10:05:00",
                              "closeleft"},
            QList<QByteArray>{"Sokol|10:00:00|10:05:00|00:05:00"},
            QStringList{closed + u"2026-12-15 10:05:00): 2"_s + u"; из них начатые позже "_s + own_start + u": 1"_s});
        add("begun at midnight sharp after the moment",
            QList<QByteArray>{"@2026-12-16 00:00:00", j, "@2026-12-15 23:59:00", "closeleft"}, QList<QByteArray>{},
            QStringList{closed + u"2026-12-15 23:59:00): 1"_s + u"; из них начатые позже "_s + own_start + u": 1"_s});
        add("the moment at midnight sharp",
            QList<QByteArray>{"@2026-12-15 23:00:00", j, "@2026-12-16 00:00:00", "closeleft"},
            QList<QByteArray>{"Sokol|23:00:00|00:00:01|01:00:01"}, QStringList{closed + u"2026-12-16 00:00:01): 1"_s});
        add("no moment known", QList<QByteArray>{"@2026-12-15 10:00:00", j, o, "closeleft unknown"},
            QList<QByteArray>{},
            QStringList{u"Полеты, оставшиеся открытыми после прошлого запуска, "_s + own_start +
                        u" (время последней работы программы неизвестно): 2"_s});
        add("nothing left open",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:05:00", leave("Sokol"), "closeleft"},
            QList<QByteArray>{"Sokol|10:00:00|10:05:00|00:05:00"}, QStringList{});
    }
    void flights_a_crash_left_open_end_by_the_last_moment_alive()
    {
        QFETCH(QList<QByteArray>, steps);
        QFETCH(QList<QByteArray>, history);
        QFETCH(QStringList, logged);
        QFETCH(bool, grouped);
        const char *flights = "SELECT name, time_in, time_out, time_sum FROM history ORDER BY id";
        const char *totals = "SELECT name, flights, seconds, first_seen, last_seen FROM pilot_totals ORDER BY name";
        play(steps, grouped);
        QCOMPARE(rows(flights), history);
        QStringList closing;
        for (const QString &line : log_texts())
            if (line.startsWith(u"Полеты, оставшиеся открытыми"_s))
                closing << line;
        QCOMPARE(closing, logged);
        const QList<QByteArray> once = rows(totals);
        mirror->apply(close_left);
        QCOMPARE(rows(flights), history);
        QCOMPARE(rows(totals), once);
    }

    // Every event may be written again whole (an answer lost with the connection, a COMMIT
    // unanswered, a journal replayed twice): the tables end as after one writing.
    void events_written_twice_leave_the_tables_as_once_data()
    {
        QTest::addColumn<QList<QByteArray>>("steps"); // "@time" sets the clock, others are feed texts
        const QByteArray j = join("Sokol", '1', "Yak-9");
        QTest::newRow("a new pilot") << QList<QByteArray>{"@2026-12-15 10:00:00", j};
        QTest::newRow("a rejoin in another aircraft")
            << QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:05:00", join("Sokol", '2', "La-5")};
        QTest::newRow("a rejoin in the same aircraft")
            << QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:05:00", j};
        QTest::newRow("a leave") << QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:05:00",
                                                      leave("Sokol")};
        QTest::newRow("a short flight") << QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:00:30",
                                                             leave("Sokol")};
        QTest::newRow("a mission") << QList<QByteArray>{"x\\Crimea.mis ]", "x\\Kuban.mis ]"};
        QTest::newRow("a disconnection") << QList<QByteArray>{"@2026-12-15 10:00:00", j, "x\\Kuban.mis ]",
                                                              "@2026-12-15 10:05:00", "disconnect"};
        QTest::newRow("two missions") << QList<QByteArray>{
            "@2026-12-15 10:00:00", "x\\Crimea.mis ]", j, "@2026-12-15 10:30:00", "x\\Kuban.mis ]",
            "@2026-12-15 10:35:00", leave("Sokol")};
    }
    void events_written_twice_leave_the_tables_as_once()
    {
        QFETCH(QList<QByteArray>, steps);
        keep_history = true;
        const char *tables = "SELECT CONCAT_WS('|', 'online', name, coalition, aircraft) FROM online UNION ALL "
                             "SELECT CONCAT_WS('|', 'mission', mission) FROM cur_mission UNION ALL "
                             "SELECT CONCAT_WS('|', 'history', `date`, name, aircraft, time_in, time_out, time_sum, "
                             "side, (SELECT loaded FROM mission_runs r WHERE r.id = run_id)) FROM history UNION ALL "
                             "SELECT CONCAT_WS('|', 'run', mission, loaded, ended, peak, pilots, flights, seconds) "
                             "FROM mission_runs UNION ALL SELECT CONCAT_WS('|', 'pulse', minute, peak, closing) "
                             "FROM pulse UNION ALL "
                             "SELECT CONCAT_WS('|', 'totals', name, flights, seconds, first_seen, last_seen) "
                             "FROM pilot_totals";
        const auto play = [&](int times, bool whole_again) {
            std::vector<MirrorEvent> events;
            for (const QByteArray &step : steps) {
                if (step.startsWith('@')) {
                    set_db_time(step.mid(1).constData());
                    continue;
                }
                FeedMessage made = message(FeedMessage::Kind::Disconnected);
                if (step != "disconnect")
                    QVERIFY(decode_feed_text(step, made));
                auto event = MirrorEvent::from_feed(made, keep_history);
                QVERIFY(event);
                context.stamp(*event);
                events.push_back(*event);
                for (int i = 0; i < times; ++i)
                    mirror->apply(*event);
            }
            if (whole_again)
                for (const MirrorEvent &event : events)
                    mirror->apply(event);
        };
        play(1, false);
        const QList<QByteArray> once = rows(tables);
        probe = emptied_shared_db();
        context = {};
        play(2, false);
        QCOMPARE(rows(tables), once);
        probe = emptied_shared_db();
        context = {};
        play(1, true);
        QCOMPARE(rows(tables), once);
    }

    // Each pilot's totals follow every close and prune of the pilot's flights, whichever event
    // closes them, and a close written again after its recount was lost (an event that ran
    // statement by statement and met an outage between them) is recounted.
    void pilot_totals_follow_every_close_data()
    {
        QTest::addColumn<QList<QByteArray>>("steps"); // "@time" sets the clock; words name events
        QTest::addColumn<QList<QByteArray>>("totals");
        QTest::addColumn<bool>("grouped"); // in one transaction, its statements sent with the COMMIT
        const auto add = add_alone_and_grouped;
        const QByteArray j = join("Sokol", '1', "Yak-9"), l = leave("Sokol"), o = join("Orel", '2', "La-5");
        const QByteArray sokol_5min = "Sokol|1|300|2026-12-15 10:00:00|2026-12-15 10:05:00";
        add("a join and a leave", QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:05:00", l},
            QList<QByteArray>{sokol_5min});
        add("a leave twice",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:05:00", l, "@2026-12-15 10:06:00", l},
            QList<QByteArray>{sokol_5min});
        add("flights are summed",
            QList<QByteArray>{"@2026-12-14 09:00:00", j, "@2026-12-14 09:10:00", l, "@2026-12-15 10:00:00", j,
                              "@2026-12-15 10:05:00", l},
            QList<QByteArray>{"Sokol|2|900|2026-12-14 09:00:00|2026-12-15 10:05:00"});
        add("a rejoin counts the flight so far",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:05:00", join("Sokol", '2', "La-5")},
            QList<QByteArray>{sokol_5min});
        add("a flight across midnight ends the next day",
            QList<QByteArray>{"@2026-12-15 23:30:00", j, "@2026-12-16 00:40:00", l},
            QList<QByteArray>{"Sokol|1|4200|2026-12-15 23:30:00|2026-12-16 00:40:00"});
        add("a disconnection closing several",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, o, "@2026-12-15 10:05:00", "disconnect"},
            QList<QByteArray>{"Orel|1|300|2026-12-15 10:00:00|2026-12-15 10:05:00", sokol_5min});
        add("shutdown", QList<QByteArray>{"@2026-12-15 10:00:00", j, o, "@2026-12-15 10:05:00", "shutdown"},
            QList<QByteArray>{"Orel|1|300|2026-12-15 10:00:00|2026-12-15 10:05:00", sokol_5min});
        add("flights a crash left open",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:05:00", "closeleft"},
            QList<QByteArray>{sokol_5min});
        add("a short record pruned",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:05:00", l, "@2026-12-15 11:00:00", j,
                              "@2026-12-15 11:00:30", l},
            QList<QByteArray>{sokol_5min});
        add("only short records", QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:01:00", l},
            QList<QByteArray>{});
        add("a leave written again after its recount was lost",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:05:00", l, "lose totals", l},
            QList<QByteArray>{sokol_5min});
        add("a disconnection written again after its recount was lost",
            QList<QByteArray>{"@2026-12-15 10:00:00", j, o, "@2026-12-15 10:05:00", "disconnect", "lose totals",
                              "disconnect"},
            QList<QByteArray>{"Orel|1|300|2026-12-15 10:00:00|2026-12-15 10:05:00", sokol_5min});
    }
    void pilot_totals_follow_every_close()
    {
        QFETCH(QList<QByteArray>, steps);
        QFETCH(QList<QByteArray>, totals);
        QFETCH(bool, grouped);
        play(steps, grouped);
        QCOMPARE(rows("SELECT name, flights, seconds, first_seen, last_seen FROM pilot_totals ORDER BY name"), totals);
    }

    // A group writes runs of events as multi-row statements in an order of its own: the
    // tables end as when each event is written alone.
    void a_group_leaves_the_tables_as_events_alone_data()
    {
        QTest::addColumn<QList<QByteArray>>("steps"); // "@time" sets the clock, others are feed texts
        const QByteArray j = join("Sokol", '1', "Yak-9"), l = leave("Sokol");
        QTest::newRow("a leave and a join of one pilot in one run")
            << QList<QByteArray>{"@2026-12-15 10:00:00", j, "@2026-12-15 10:05:00", l, j, "@2026-12-15 10:09:00", l};
        // cp1251_bin ignores trailing spaces: to the tables these are one pilot.
        QTest::newRow("a name with a trailing space") << QList<QByteArray>{"@2026-12-15 10:00:00",
                                                                           j,
                                                                           "@2026-12-15 10:05:00",
                                                                           join("Sokol ", '2', "La-5"),
                                                                           "@2026-12-15 10:09:00",
                                                                           leave("Sokol "),
                                                                           join("Orel", '1', "I-16"),
                                                                           "@2026-12-15 10:12:00",
                                                                           l,
                                                                           leave("Orel")};
        QTest::newRow("a mission between runs")
            << QList<QByteArray>{"@2026-12-15 10:00:00", j, join("Orel", '1', "I-16"), "x\\Crimea.mis ]",
                                 "@2026-12-15 10:04:00", l, "x\\Kuban.mis ]",          leave("Orel")};
        // Many pilots joining, rejoining and leaving in a fixed pseudo-random order.
        QList<QByteArray> many;
        quint32 state = 12345;
        for (int minute = 0; minute < 40; ++minute) {
            many << "@2026-12-15 1" + QByteArray::number(minute / 60 + 0) + ":" +
                        QByteArray::number(minute % 60).rightJustified(2, '0') + ":00";
            for (int i = 0; i < 6; ++i) {
                state = state * 1103515245u + 12345u;
                const QByteArray name = "P" + QByteArray::number((state >> 16) % 8);
                many << (((state >> 8) & 3) == 0 ? leave(name) : join(name, '1' + char((state >> 4) & 1), "Yak-9"));
            }
        }
        QTest::newRow("eight pilots for forty minutes") << many;
    }
    void a_group_leaves_the_tables_as_events_alone()
    {
        QFETCH(QList<QByteArray>, steps);
        const char *tables = "SELECT CONCAT_WS('|', 'online', name, coalition, aircraft) FROM online UNION ALL "
                             "SELECT CONCAT_WS('|', 'mission', mission) FROM cur_mission UNION ALL "
                             "SELECT CONCAT_WS('|', 'history', id - (SELECT MIN(id) FROM history), `date`, name, "
                             "aircraft, time_in, time_out, time_sum) FROM history UNION ALL "
                             "SELECT CONCAT_WS('|', 'totals', name, flights, seconds, first_seen, last_start, "
                             "last_seen) FROM pilot_totals";
        play(steps, false);
        const QList<QByteArray> alone = rows(tables);
        probe = emptied_shared_db();
        status = std::make_unique<ServerStatus>(*seen);
        play(steps, true);
        QCOMPARE(rows(tables), alone);
    }

    // The statements a group sends, as the server counts them (its Com_* counters for the
    // mirror's session), for a stream of flights shorter than two minutes: one pilot's run
    // after another's goes as multi-row statements, and a flight the prune removed leaves the
    // totals alone.
    void a_group_of_short_flights_sends_few_statements()
    {
        const auto statements = [this] {
            std::int64_t sum = 0;
            for (const Row &row : db->select("SHOW SESSION STATUS WHERE Variable_name LIKE 'Com\\_%' AND "
                                             "Variable_name NOT LIKE 'Com\\_show\\_%' AND Variable_name NOT IN "
                                             "('Com_begin', 'Com_commit', 'Com_rollback')"))
                sum += row.at(1).value_or("0").toLongLong();
            return sum;
        };
        probe->execute("INSERT INTO history (id, `date`, name, aircraft, time_in, time_out, time_sum) VALUES (0, "
                       "'2026-12-01', 'P1', 'I-16', '10:00:00', '10:10:00', "
                       "'00:10:00');");
        probe->execute(pilot_totals::recount_all_sql);
        const QList<QByteArray> totals_before = rows("SELECT * FROM pilot_totals");
        db->open();
        (void)db->server_clock_offset_ms(); // the session's, not the group's
        QList<QByteArray> steps;
        int events = 0;
        for (int round = 0; round < 4; ++round) {
            steps << "@2026-12-15 10:0" + QByteArray::number(2 * round) + ":00";
            for (int p = 1; p <= 40; ++p, ++events)
                steps << join("P" + QByteArray::number(p), '1', "Yak-9");
            steps << "@2026-12-15 10:0" + QByteArray::number(2 * round + 1) + ":30";
            for (int p = 1; p <= 40; ++p, ++events)
                steps << leave("P" + QByteArray::number(p));
        }
        const std::int64_t before = statements();
        play(steps, true);
        const std::int64_t sent = statements() - before;
        QVERIFY2(double(sent) / events <= 1.0,
                 qPrintable(QString("%1 statements for %2 events").arg(sent).arg(events)));
        QCOMPARE(rows("SELECT name FROM history"), QList<QByteArray>{"P1"});
        QCOMPARE(rows("SELECT * FROM pilot_totals"), totals_before);
        QVERIFY(rows("SELECT * FROM online").isEmpty());
    }

    // A database made before the totals: the mirror writes its flights all the same, even in a
    // group, and the schema check makes the table from history once.
    void missing_totals_are_filled_once_from_history()
    {
        probe->execute("DROP TABLE pilot_totals;");
        keep_history = true;
        set_db_time("2026-12-15 10:00:00");
        feed(join("Sokol", '1', "Yak-9"));
        set_db_time("2026-12-15 10:05:00");
        feed(leave("Sokol"));
        // Once the table is known to be missing, a group is not given up over it.
        db->begin();
        mirror->set_in_group(true);
        set_db_time("2026-12-15 10:06:00");
        feed(join("Orel", '2', "La-5"));
        set_db_time("2026-12-15 10:09:00");
        feed(leave("Orel"));
        mirror->end_group();
        db->commit();
        QCOMPARE(rows("SELECT name, time_sum FROM history ORDER BY name"),
                 (QList<QByteArray>{"Orel|00:03:00", "Sokol|00:05:00"}));

        const SchemaUpgrade made = bring_schema_up_to_date(shared_db_settings());
        QVERIFY(made.current);
        QVERIFY2(made.log.join(u'\n').contains(u"pilot_totals"_s), qPrintable(made.log.join(u'\n')));
        const QList<QByteArray> sokol{"Orel|1|180|2026-12-15 10:06:00|2026-12-15 10:09:00",
                                      "Sokol|1|300|2026-12-15 10:00:00|2026-12-15 10:05:00"};
        const char *totals = "SELECT name, flights, seconds, first_seen, last_seen FROM pilot_totals ORDER BY name";
        QCOMPARE(rows(totals), sokol);
        // Once: a later start neither fills it again nor doubles it.
        probe->execute("INSERT INTO history (id, `date`, name, aircraft, time_in, time_out, time_sum) VALUES (0, "
                       "'2026-12-01', 'Orel', 'I-16', '10:00:00', '10:10:00', "
                       "'00:10:00');");
        QCOMPARE(bring_schema_up_to_date(shared_db_settings()).log, QStringList{});
        QCOMPARE(rows(totals), sokol);
    }

    // With the server away, an event stops at its first statement and says so.
    void a_lost_server_stops_the_event()
    {
        PrivateServer own;
        QVERIFY2(own.ok(), qPrintable(own.error()));
        Connection connection(own.settings());
        Mirror away(connection, *seen);
        own.stop();
        FeedMessage made = message(FeedMessage::Kind::Rejected);
        QVERIFY(decode_feed_text(join("Sokol", '1', "Yak-9"), made));
        QVERIFY_THROWS_EXCEPTION(DbOutage, away.apply(*MirrorEvent::from_feed(made, keep_history)));
        QVERIFY(log_texts().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMirror)
#include "test_mirror.moc"
