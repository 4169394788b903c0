// Faults from outside — hostile or broken peers, a database that dies or hangs — must leave the
// program answering: after each one, a fresh game server's next join lands in the tables.
#include "feed/feed_connection.h"
#include "tests/support/station_probe.h"
#include "tests/support/test_common.h"
#include "tests/support/test_db.h"
#include "tests/support/window_fixture.h"
#include "tests/support/window_probe.h"
#include "text/cp1251.h"
#include "ui/main_window.h"

#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>
#include <sys/socket.h>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

qint64 resident_kib()
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

void reset_by_peer(QTcpSocket &socket)
{
    const linger hard{1, 0};
    ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket.abort();
}

} // namespace

class TestFeedFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> fx;

    // A game server, once the window has logged its connection.
    static std::unique_ptr<QTcpSocket> connect_game(TForm1 &form)
    {
        const qsizetype before = WindowProbe(form).event_log().size();
        auto game = ::connect_game(form);
        if (!QTest::qWaitFor([&] { return WindowProbe(form).event_log().size() > before; }, 20000))
            qFatal("the listener did not log the connection");
        return game;
    }
    // Sends a text and waits until the program has answered it in the log or in an error box.
    bool send_and_wait(TForm1 &form, QTcpSocket &game, const QByteArray &text)
    {
        const qsizetype before = WindowProbe(form).event_log().size() + fx->dialogs.errors.size();
        game.write(text);
        game.waitForBytesWritten(5000);
        return QTest::qWaitFor(
            [&] { return WindowProbe(form).event_log().size() + fx->dialogs.errors.size() > before; }, 15000);
    }
    static QList<QByteArray> names_online(Connection &c)
    {
        QList<QByteArray> names;
        for (const Row &row : c.select("SELECT name FROM online ORDER BY name"))
            names << row[0].value_or("NULL");
        return names;
    }
    // A new game server joins a pilot with a Cyrillic name; it must be stored intact.
    static void still_answers(TForm1 &form, Connection &probe)
    {
        auto game = connect_game(form);
        game->write(to_cp1251(u"Проверка 1 Yak-9 1"_s));
        QVERIFY(game->waitForBytesWritten(5000));
        QVERIFY2(QTest::qWaitFor([&] { return names_online(probe).contains(to_cp1251(u"Проверка"_s)); }, 15000),
                 "the next join did not land");
    }

private slots:
    void init() { fx = std::make_unique<WindowFixture>(); }

    void hostile_peers_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("3 MiB in one write") << "huge";
        QTest::newRow("every byte value") << "bytes";
        QTest::newRow("a pilot named with NUL and 0x98") << "nul name";
        QTest::newRow("a peer that connects and sends nothing") << "silent";
        QTest::newRow("200 connections opened and reset at once") << "storm";
    }
    void hostile_peers()
    {
        QFETCH(QString, fault);
        Connection probe(shared_db_settings());
        reset_tables(probe);
        // With flights recorded, all three tables hold something a wrongly read text could spoil.
        fx->write_default_ini(fault == "bytes" ? "[other]\r\nuse_history=1\r\n" : "");
        TForm1 form(fx->env(), &fx->dialogs);
        std::vector<std::unique_ptr<QTcpSocket>> keep;

        if (fault == "huge") {
            // 3 MiB in one go: read a mebibyte at a time at most, every byte of it, each piece
            // rejected in one short line that gives its length.
            auto game = connect_game(form);
            constexpr qsizetype sent = 3 << 20;
            game->write(QByteArray(sent, 'x'));
            QVERIFY(game->waitForBytesWritten(5000));
            const QRegularExpression length("(\\d+)\\D*$"); // the line's last number
            qsizetype read = 0, longest_line = 0;
            QList<qsizetype> pieces;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    for (qsizetype i = 3 + pieces.size(); i < WindowProbe(form).event_log().size(); ++i) {
                        const QByteArray line = to_cp1251(WindowProbe(form).event_log().line(i));
                        const auto found = length.match(QString::fromLatin1(line));
                        pieces << (found.hasMatch() ? found.captured(1).toLongLong() : line.size());
                        read += pieces.last();
                        longest_line = std::max(longest_line, line.size());
                    }
                    return read >= sent;
                },
                15000));
            QCOMPARE(read, sent);
            QVERIFY(longest_line < 400);
            QVERIFY(*std::max_element(pieces.begin(), pieces.end()) <= FeedConnection::max_read);
            keep.push_back(std::move(game));
        } else if (fault == "bytes") {
            QByteArray all;
            for (int b = 0; b < 256; ++b)
                all.append(char(b));
            auto game = connect_game(form);
            QVERIFY(send_and_wait(form, *game, "x\\Crimea.mis ]"));
            QVERIFY(send_and_wait(form, *game, "Sokol 1 Yak-9 1"));
            QVERIFY(StationProbe(WindowProbe(form).station()).wait_for_database());
            const char *const tables[] = {"SELECT * FROM online", "SELECT * FROM history", "SELECT * FROM cur_mission"};
            QList<QList<QByteArray>> stored;
            for (const char *table : tables)
                stored << table_rows(probe, table);
            QCOMPARE(stored[0].size(), 1);
            QCOMPARE(stored[1].size(), 1);
            QCOMPARE(stored[2].size(), 1);

            const qsizetype before = WindowProbe(form).event_log().size();
            QVERIFY(send_and_wait(form, *game, all));          // ends in 0xFF: a pilot message
            QVERIFY(send_and_wait(form, *game, all + "\\x]")); // a mission message
            QVERIFY(StationProbe(WindowProbe(form).station()).wait_for_database());
            // Both hold a line break, so neither is read as a message: each is one line of the
            // log, its first 120 bytes quoted with the control bytes, the quote and the
            // backslash escaped, and its length.
            const QByteArray shown = "\"\\x00\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\t\\n\\x0B\\x0C\\r\\x0E\\x0F"
                                     "\\x10\\x11\\x12\\x13\\x14\\x15\\x16\\x17\\x18\\x19\\x1A\\x1B\\x1C\\x1D\\x1E\\x1F"
                                     " !\\\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\\\]"
                                     "^_`abcdefghijklmnopqrstuvw\"... (";
            const QString rejected = u"Сообщение сервера с переводом строки не разобрано: "_s + QLatin1String(shown);
            QStringList logged;
            for (qsizetype i = before; i < WindowProbe(form).event_log().size(); ++i)
                logged << WindowProbe(form).event_log().line(i).mid(10);
            QCOMPARE(logged, (QStringList{rejected + "256" + u" байт)"_s, rejected + "259" + u" байт)"_s}));
            QVERIFY(fx->dialogs.errors.isEmpty());
            for (qsizetype i = 0; i < stored.size(); ++i)
                QCOMPARE(table_rows(probe, tables[i]), stored[i]);
            keep.push_back(std::move(game));
        } else if (fault == "nul name") {
            auto game = connect_game(form);
            QVERIFY(send_and_wait(form, *game, QByteArray("a\0b\x98 1 Yak-9 1", 14)));
            QVERIFY(QTest::qWaitFor([&] { return names_online(probe).contains(QByteArray("a\0b\x98", 4)); }, 20000));
            keep.push_back(std::move(game));
        } else if (fault == "silent") {
            keep.push_back(connect_game(form));
        } else if (fault == "storm") {
            // Warm up what a connection allocates once, then let every connection go.
            still_answers(form, probe);
            const auto settle = [&] {
                QVERIFY(QTest::qWaitFor([&] { return WindowProbe(form).server().connection_count() == 0; }, 15000));
                QVERIFY(
                    StationProbe(WindowProbe(form).station()).wait_for_database()); // the disconnections are written
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            };
            // 200 at once from one address is more than the caps let in: raised here, so that
            // every connection is taken and then reset.
            WindowProbe(form).server().set_limits({.per_peer = 400, .total = 400});
            settle();
            const int fds = open_descriptors();
            const qint64 rss = resident_kib();
            for (int round = 0; round < 2; ++round) {
                std::vector<std::unique_ptr<QTcpSocket>> storm;
                for (int i = 0; i < 200; ++i) {
                    storm.push_back(std::make_unique<QTcpSocket>());
                    storm.back()->connectToHost(QHostAddress::LocalHost, WindowProbe(form).server().port());
                }
                const auto connected = [&] {
                    return std::count_if(storm.begin(), storm.end(),
                                         [](auto &s) { return s->state() == QAbstractSocket::ConnectedState; });
                };
                QVERIFY2(
                    QTest::qWaitFor([&] { return WindowProbe(form).server().connection_count() >= 200; }, 15000),
                    qPrintable(
                        QStringLiteral("%1 %2").arg(WindowProbe(form).server().connection_count()).arg(connected())));
                for (auto &socket : storm)
                    reset_by_peer(*socket);
                QVERIFY(QTest::qWaitFor([&] { return WindowProbe(form).server().connection_count() == 0; }, 15000));
            }
            settle();
            QCOMPARE(open_descriptors(), fds);
            const qint64 grown = resident_kib() - rss;
#if !defined(__SANITIZE_ADDRESS__)
            // AddressSanitizer keeps freed memory in quarantine on purpose: only a plain build
            // says what a connection costs.
            QVERIFY2(grown < 8 * 1024, qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg(grown)));
#else
            Q_UNUSED(grown);
#endif
        }
        still_answers(form, probe);
    }

    // The database dies in the middle of a session and comes back: the events in between wait,
    // are counted and shown at once, and are written in order with the later ones, Cyrillic
    // intact.
    void the_database_dies_and_comes_back()
    {
        PrivateServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        fx->database = server.settings();
        fx->write_default_ini();
        TForm1 form(fx->env(), &fx->dialogs);
        Connection probe(server.settings());
        auto game = connect_game(form);
        QVERIFY(QTest::qWaitFor([&] { return WindowProbe(form).event_log().size() >= 3; }, 20000));
        QVERIFY(send_and_wait(form, *game, to_cp1251(u"Иван 1 La-7 1"_s)));
        server.kill();
        QVERIFY(send_and_wait(form, *game, to_cp1251(u"Пётр 1 La-7 1"_s)));
        QCOMPARE(form.findChild<QLabel *>("Label10")->text(), QString("2"));
        QVERIFY(server.start());
        QVERIFY(send_and_wait(form, *game, to_cp1251(u"Ольга 2 Yak-3 1"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(
            names_online(probe), (QList<QByteArray>{to_cp1251(u"Иван"_s), to_cp1251(u"Ольга"_s), to_cp1251(u"Пётр"_s)}),
            20000);
        still_answers(form, probe);
    }

    // A server that takes the connection and never answers holds nothing up: each write is
    // still read as its own message, shown at once, and written once the server wakes.
    void the_database_hangs()
    {
        PrivateServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        fx->database = server.settings();
        fx->database.connect_timeout_s = fx->database.read_timeout_s = fx->database.write_timeout_s = 1;
        fx->write_default_ini();
        TForm1 form(fx->env(), &fx->dialogs);
        auto game = connect_game(form);
        QVERIFY(QTest::qWaitFor([&] { return WindowProbe(form).event_log().size() >= 3; }, 20000));
        server.pause();
        const qsizetype before = WindowProbe(form).event_log().size();
        QList<QByteArray> names;
        for (int i = 1; i <= 5; ++i) {
            names << "P" + QByteArray::number(i);
            game->write(names.last() + " 1 Spit 1");
            QVERIFY(game->waitForBytesWritten(5000));
            // Each write is read before the next is sent, so the reads come apart. The form runs
            // on this thread: a handler that waited for the frozen server would hold this wait
            // up with it.
            QTRY_COMPARE_WITH_TIMEOUT(form.findChild<QLabel *>("Label10")->text(), QString::number(i), 20000);
        }
        QList<QByteArray> joined; // the names are ASCII
        QVERIFY(QTest::qWaitFor(
            [&] {
                joined.clear();
                for (qsizetype i = before; i < WindowProbe(form).event_log().size(); ++i)
                    if (const QString text = WindowProbe(form).event_log().line(i).mid(10);
                        text.contains(u" зашел за "_s))
                        joined << text.left(text.indexOf(' ')).toLatin1();
                return joined.size() >= 5;
            },
            20000));
        QCOMPARE(joined, names);
        QCOMPARE(form.findChild<QLabel *>("Label10")->text(), QString("5"));
        QVERIFY(fx->dialogs.errors.isEmpty());
        server.resume();
        Connection probe(server.settings());
        QTRY_COMPARE_WITH_TIMEOUT(names_online(probe), names, 20000);
        still_answers(form, probe);
    }
};

QTEST_MAIN(TestFeedFaults)
#include "test_feed_faults.moc"
