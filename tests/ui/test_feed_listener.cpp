// The whole road of a feed event over real TCP: game servers connect to the window's listener,
// send texts, and go away (cleanly or not); the tables, the labels, the count and the log follow.
#include "tests/support/station_probe.h"
#include "tests/support/test_common.h"
#include "tests/support/test_db.h"
#include "tests/support/window_fixture.h"
#include "tests/support/window_probe.h"
#include "text/cp1251.h"
#include "ui/main_window.h"

#include <QLabel>
#include <QTcpSocket>
#include <QtTest>
#include <algorithm>
#include <sys/socket.h>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

// The log's texts from `from` on, without their stamps.
QStringList log_tail(TForm1 &form, qsizetype from)
{
    QStringList lines = log_lines(form, from);
    for (QString &line : lines)
        line.remove(0, 10);
    return lines;
}

} // namespace

class TestFeedListener : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> fx;
    std::unique_ptr<Connection> probe;

    QList<QByteArray> rows(const char *sql) { return table_rows(*probe, sql); }

    // Waits until the log has grown to `lines` lines and the database has what they say.
    static bool wait_log(TForm1 &form, qsizetype lines)
    {
        return QTest::qWaitFor([&] { return WindowProbe(form).event_log().size() >= lines; }, 20000) &&
               StationProbe(WindowProbe(form).station()).wait_for_database();
    }

private slots:
    void init()
    {
        fx = std::make_unique<WindowFixture>();
        probe = emptied_shared_db();
    }

    void a_full_session()
    {
        fx->write_default_ini("[other]\r\nuse_history=1\r\n");
        TForm1 form(fx->env(), &fx->dialogs);
        const qsizetype start = WindowProbe(form).event_log().size();
        auto game = connect_game(form);
        QVERIFY(wait_log(form, start + 1));
        QCOMPARE(label_text(form, "Label6"), QString("Online"));
        QCOMPARE(log_tail(form, start),
                 QStringList{u"Соединение с сервером localhost успешно установлено, начало передачи данных..."_s});

        const QList<QPair<QByteArray, QString>> steps = {
            {"C:\\Games\\Net\\dogfight\\Crimea.mis ]", u"Загружена миссия Crimea.mis"_s},
            {to_cp1251(u"Иван Кожедуб 1 La-7 1"_s), u"Иван Кожедуб зашел за red на La-7"_s},
            {"Hans 2 Bf-109G6 1", u"Hans зашел за blue на Bf-109G6"_s},
            {"Hans 2 Fw-190A5 1", u"Hans зашел за blue на Fw-190A5"_s},
            {"Hans 2 Fw-190A5 0", u"Hans отключился (или зашел за зрителя)"_s},
        };
        const QList<QString> players = {"0", "1", "2", "2", "1"};
        for (int i = 0; i < steps.size(); ++i) {
            const qsizetype before = WindowProbe(form).event_log().size();
            send_text(*game, steps[i].first);
            QVERIFY(wait_log(form, before + 1));
            QCOMPARE(log_tail(form, before), QStringList{steps[i].second});
            QCOMPARE(label_text(form, "Label10"), players[i]);
        }
        QCOMPARE(label_text(form, "Label8"), QString("Crimea.mis"));
        QCOMPARE(rows("SELECT * FROM online"), QList<QByteArray>{to_cp1251(u"Иван Кожедуб|red|La-7"_s)});
        QCOMPARE(rows("SELECT * FROM cur_mission"), QList<QByteArray>{"Crimea.mis"});
        QCOMPARE(rows("SELECT name, aircraft, time_out FROM history ORDER BY id"),
                 (QList<QByteArray>{to_cp1251(u"Иван Кожедуб|La-7|00:00:00"_s)})); // Hans's short flights pruned

        const qsizetype before = WindowProbe(form).event_log().size();
        game->disconnectFromHost();
        QVERIFY(wait_log(form, before + 1));
        // A disconnection is shown before its statements run.
        QVERIFY(StationProbe(WindowProbe(form).station()).wait_for_database());
        QCOMPARE(log_tail(form, before), QStringList{u"Соединение прервано (сервер отключился или меняет миссию)"_s});
        QCOMPARE(label_text(form, "Label6"), QString("Offline"));
        QCOMPARE(label_text(form, "Label8"), QString("None"));
        QCOMPARE(label_text(form, "Label10"), QString("0"));
        QVERIFY(rows("SELECT * FROM online").isEmpty());
        QVERIFY(rows("SELECT * FROM cur_mission").isEmpty());
        QVERIFY(rows("SELECT * FROM history WHERE time_out = '00:00:00'").isEmpty());
    }

    // There is no framing: what one read finds is one message.
    void one_read_is_one_message()
    {
        fx->write_default_ini();
        TForm1 form(fx->env(), &fx->dialogs);
        auto game = connect_game(form);
        QVERIFY(wait_log(form, 3));

        send_text(*game, "A 1 Yak-9 1B 2 La-5 1"); // two joins that TCP joined into one read
        QVERIFY(wait_log(form, 5));
        QCOMPARE(rows("SELECT * FROM online ORDER BY name"), (QList<QByteArray>{"A|red|Yak-9", "B|blue|La-5"}));

        send_text(*game, "Sokol 1 Yak-9 1 ");
        QVERIFY(QTest::qWaitFor([&] { return !fx->dialogs.errors.isEmpty(); }, 20000));
        send_text(*game, "Sokol 1 Yak-9 1"); // the same join again, once the first was answered
        QVERIFY(wait_log(form, 6));
        QCOMPARE(fx->dialogs.errors, QStringList{"' ' is not a valid integer value"});
        QCOMPARE(log_tail(form, 5), QStringList{u"Sokol зашел за red на Yak-9"_s});
    }

    // A mission's start: a burst of joins written back to back, read at once. Each pilot is
    // online with the aircraft of his own message, none of them garbled into another's name.
    void a_burst_of_joins_read_at_once_puts_each_pilot_online()
    {
        fx->write_default_ini();
        TForm1 form(fx->env(), &fx->dialogs);
        auto game = connect_game(form);
        QVERIFY(wait_log(form, 3));
        QByteArray burst;
        QList<QByteArray> expected;
        for (int i = 0; i < 200; ++i) {
            const QByteArray name = to_cp1251(u"Сокол-"_s) + QByteArray::number(i),
                             aircraft = "Yak-" + QByteArray::number(i);
            burst += name + ' ' + char('0' + i % 3) + ' ' + aircraft + " 1";
            expected << name + '|' + aircraft;
        }
        send_text(*game, burst);
        QVERIFY(QTest::qWaitFor([&] { return WindowProbe(form).station().feed().players() == 200; }, 20000));
        QVERIFY(StationProbe(WindowProbe(form).station()).wait_for_database());
        QList<QByteArray> online = rows("SELECT name, aircraft FROM online");
        std::sort(online.begin(), online.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(online, expected);
        QVERIFY(fx->dialogs.errors.isEmpty());
    }

    // Each write is read as one text; a text that fails goes to the error box and the
    // connection carries on with the next one.
    void each_write_is_one_text_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QList<QByteArray>>("online");
        QTest::newRow("a message split over two writes is two messages")
            << QList<QByteArray>{"Sokol 1 Ya", "k-9 1"} << QStringList{"'a' is not a valid integer value"}
            << QStringList{u"Сообщение сервера не разобрано: \"k-9 1\""_s} << QList<QByteArray>{};
        QTest::newRow("a bad value is reported and the connection goes on")
            << QList<QByteArray>{"Sokol 1 Yak-9 x", "Sokol 1 Yak-9 1"}
            << QStringList{"'x' is not a valid integer value"} << QStringList{u"Sokol зашел за red на Yak-9"_s}
            << QList<QByteArray>{"Sokol"};
    }
    void each_write_is_one_text()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, logged);
        QFETCH(QList<QByteArray>, online);
        fx->write_default_ini();
        TForm1 form(fx->env(), &fx->dialogs);
        auto game = connect_game(form);
        QVERIFY(wait_log(form, 3));
        for (const QByteArray &text : writes) {
            const qsizetype answers = WindowProbe(form).event_log().size() + fx->dialogs.errors.size();
            send_text(*game, text);
            QVERIFY(QTest::qWaitFor(
                [&] { return WindowProbe(form).event_log().size() + fx->dialogs.errors.size() > answers; }, 20000));
        }
        QCOMPARE(fx->dialogs.errors, errors);
        QCOMPARE(log_tail(form, 3), logged);
        QVERIFY(StationProbe(WindowProbe(form).station()).wait_for_database());
        QCOMPARE(rows("SELECT name FROM online"), online);
        QCOMPARE(label_text(form, "Label6"), QString("Online"));
    }

    // Every connection drives the same state: the close of either resets it all, and the
    // other still feeds afterwards.
    void either_of_two_connections_resets_everything()
    {
        fx->write_default_ini();
        TForm1 form(fx->env(), &fx->dialogs);
        auto first = connect_game(form);
        auto second = connect_game(form);
        QVERIFY(wait_log(form, 4));
        send_text(*first, "A 1 Yak-9 1");
        QVERIFY(wait_log(form, 5));
        send_text(*second, "B 2 La-5 1");
        QVERIFY(wait_log(form, 6));
        QCOMPARE(label_text(form, "Label10"), QString("2"));

        second->disconnectFromHost();
        QVERIFY(wait_log(form, 7));
        QVERIFY(StationProbe(WindowProbe(form).station()).wait_for_database());
        QCOMPARE(label_text(form, "Label6"), QString("Offline"));
        QCOMPARE(label_text(form, "Label10"), QString("0"));
        QVERIFY(rows("SELECT * FROM online").isEmpty());

        send_text(*first, "C 1 Il-2 1");
        QVERIFY(wait_log(form, 8));
        QCOMPARE(rows("SELECT name FROM online"), QList<QByteArray>{"C"});
        QCOMPARE(WindowProbe(form).server().connection_count(), 1);
    }

    // A peer that resets its connection is gone as surely as one that closes it.
    void a_reset_is_a_disconnection()
    {
        fx->write_default_ini();
        TForm1 form(fx->env(), &fx->dialogs);
        auto game = connect_game(form);
        QVERIFY(wait_log(form, 3));
        send_text(*game, "A 1 Yak-9 1");
        QVERIFY(wait_log(form, 4));
        const linger hard{1, 0};
        QVERIFY(::setsockopt(int(game->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard) == 0);
        game->abort();
        QVERIFY(wait_log(form, 6));
        QVERIFY(StationProbe(WindowProbe(form).station()).wait_for_database());
        const QStringList tail = log_tail(form, 4);
        QVERIFY2(tail[0].startsWith(u"Ошибка соединения с сервером: "_s), qPrintable(tail[0]));
        QCOMPARE(tail[1], u"Соединение прервано (сервер отключился или меняет миссию)"_s);
        QCOMPARE(label_text(form, "Label6"), QString("Offline"));
        QVERIFY(rows("SELECT * FROM online").isEmpty());
        QVERIFY(fx->dialogs.errors.isEmpty());
        QCOMPARE(WindowProbe(form).server().connection_count(), 0);
    }

    void peers_outside_the_allow_list_are_refused_data()
    {
        QTest::addColumn<QByteArray>("allow");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("start_up_line"); // besides the database's two
        QTest::newRow("default lets IPv4 loopback in") << QByteArray() << "127.0.0.1" << true << "";
        QTest::newRow("default lets IPv6 loopback in") << QByteArray() << "::1" << true << "";
        QTest::newRow("a remote range only") << QByteArray("allow=10.0.0.0/8") << "127.0.0.1" << false << "";
        QTest::newRow("one address") << QByteArray("allow=192.168.1.20, 127.0.0.1") << "127.0.0.1" << true << "";
        QTest::newRow("IPv4 only keeps IPv6 out") << QByteArray("allow=127.0.0.1") << "::1" << false << "";
    }
    void peers_outside_the_allow_list_are_refused()
    {
        QFETCH(QByteArray, allow);
        QFETCH(QString, peer);
        QFETCH(bool, accepted);
        QFETCH(QString, start_up_line);
        fx->write_default_ini(allow.isEmpty() ? QByteArray() : allow + "\r\n");
        TForm1 form(fx->env(), &fx->dialogs);
        QStringList expected_start = {u"Mysql соединение ... успешно"_s, u"Ожидание сервера skyvex..."_s};
        if (!start_up_line.isEmpty())
            expected_start.prepend(start_up_line);
        QCOMPARE(log_tail(form, 0), expected_start);

        const qsizetype before = WindowProbe(form).event_log().size();
        auto game = connect_game(form, QHostAddress(peer));
        QVERIFY(wait_log(form, before + 1));
        if (accepted) {
            QCOMPARE(label_text(form, "Label6"), QString("Online"));
            send_text(*game, "A 1 Yak-9 1");
            QVERIFY(wait_log(form, before + 2));
            QCOMPARE(rows("SELECT name FROM online"), QList<QByteArray>{"A"});
            return;
        }
        QCOMPARE(log_tail(form, before), QStringList{u"Отклонено соединение с адреса "_s + peer +
                                                     u": его нет в списке allow файла main.ini"_s});
        QVERIFY(QTest::qWaitFor([&] { return game->state() == QAbstractSocket::UnconnectedState; }, 20000));
        QCOMPARE(label_text(form, "Label6"), QString("Offline"));
        QCOMPARE(WindowProbe(form).event_log().size(), before + 1); // refused once, and no reset follows
        QVERIFY(rows("SELECT * FROM online").isEmpty());
    }

    // Leaving with game servers still connected runs no disconnection handling for them.
    void shutdown_drops_open_connections_quietly()
    {
        fx->write_default_ini();
        TForm1 form(fx->env(), &fx->dialogs);
        auto game = connect_game(form);
        QVERIFY(wait_log(form, 3));
        send_text(*game, "A 1 Yak-9 1");
        QVERIFY(wait_log(form, 4));
        const qsizetype before = WindowProbe(form).event_log().size();
        form.shut_down();
        QVERIFY(QTest::qWaitFor([&] { return game->state() == QAbstractSocket::UnconnectedState; }, 20000));
        // What is checked is that nothing comes, and nothing says when it would have: the pause
        // gives a disconnection handled by mistake its turn in the event loop.
        QTest::qWait(50);
        QCOMPARE(WindowProbe(form).event_log().size(), before);
        QCOMPARE(label_text(form, "Label6"), QString("Online"));
        QVERIFY(rows("SELECT * FROM online").isEmpty());
    }
};

QTEST_MAIN(TestFeedListener)
#include "test_feed_listener.moc"
