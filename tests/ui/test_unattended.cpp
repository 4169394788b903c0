// Nothing waits for a person: while an error box or the exit question is open the feed is
// handled, error boxes come one at a time, and SIGTERM ends the program cleanly wherever it is.
// The boxes here run real nested event loops, as modal boxes do.
#include "station/quit_signals.h"
#include "tests/support/station_probe.h"
#include "tests/support/test_db.h"
#include "tests/support/window_fixture.h"
#include "tests/support/window_probe.h"
#include "text/cp1251.h"
#include "ui/about_window.h"
#include "ui/main_window.h"
#include "ui/shell.h"

#include <QLabel>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <csignal>

using namespace qvt;
using namespace Qt::StringLiterals;

class TestUnattended : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> fx;
    std::unique_ptr<Connection> probe;

private slots:
    void init()
    {
        fx = std::make_unique<WindowFixture>();
        probe = emptied_shared_db();
    }

    void the_feed_is_handled_while_a_box_is_open_data()
    {
        QTest::addColumn<bool>("error_box");  // else the exit question
        QTest::addColumn<QByteArray>("text"); // empty: the game server disconnects
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        for (const bool error_box : {true, false}) {
            const char *box = error_box ? "error report" : "exit question";
            QTest::addRow("%s, join", box) << error_box << QByteArray("Orel 2 La-5 1") << "Label10"
                                           << "2";
            QTest::addRow("%s, leave", box) << error_box << QByteArray("Sokol 1 Yak-9 0") << "Label10"
                                            << "0";
            QTest::addRow("%s, mission", box) << error_box << QByteArray("x\\Kuban.mis ]") << "Label8"
                                              << "Kuban.mis";
            QTest::addRow("%s, disconnection", box) << error_box << QByteArray() << "Label6"
                                                    << "Offline";
        }
    }
    void the_feed_is_handled_while_a_box_is_open()
    {
        QFETCH(bool, error_box);
        QFETCH(QByteArray, text);
        QFETCH(QString, label);
        QFETCH(QString, shown);
        fx->write_default_ini();
        TForm1 form(fx->env(), &fx->dialogs);
        auto game = connect_game(form);
        send_text(*game, "Sokol 1 Yak-9 1");
        QTRY_COMPARE_WITH_TIMEOUT(label_text(form, "Label10"), QString("1"), 20000);

        bool handled_while_open = false;
        fx->dialogs.while_open = [&] {
            fx->dialogs.while_open = nullptr;
            if (text.isEmpty())
                game->disconnectFromHost();
            else
                send_text(*game, text);
            handled_while_open =
                QTest::qWaitFor([&] { return label_text(form, label.toLatin1().constData()) == shown; }, 10000);
        };
        if (error_box) {
            send_text(*game, "Bad 1 Spit x");
            QTRY_COMPARE_WITH_TIMEOUT(fx->dialogs.errors, QStringList{"'x' is not a valid integer value"}, 20000);
        } else {
            form.ask_to_leave();
            QCOMPARE(fx->dialogs.exit_questions, 1);
        }
        QVERIFY(handled_while_open);
        if (!text.isEmpty()) { // one read is still one text: the next join is its own message
            send_text(*game, "Late 1 I-16 1");
            QTRY_VERIFY_WITH_TIMEOUT(table_rows(*probe, "SELECT name FROM online").contains("Late"), 20000);
        }
    }

    // One box at a time; reports that come meanwhile wait their turn, and past a hundred waiting
    // they are counted in one line of the log.
    void error_boxes_come_one_at_a_time()
    {
        fx->write_default_ini();
        TForm1 form(fx->env(), &fx->dialogs);
        const WindowProbe window(form);
        fx->dialogs.while_open = [&] {
            if (fx->dialogs.errors.size() == 1)
                for (int i = 0; i < 150; ++i)
                    emit window.station().error_reported(QStringLiteral("later %1").arg(i));
        };
        emit window.station().error_reported("first");
        QTRY_COMPARE(fx->dialogs.errors.size(), 101);
        QCoreApplication::processEvents();
        QCOMPARE(fx->dialogs.errors.size(), 101);
        QCOMPARE(fx->dialogs.most_open, 1);
        QCOMPARE(fx->dialogs.errors.last(), QString("later 99"));
        QCOMPARE(window.event_log().line(window.event_log().size() - 1).mid(10),
                 u"Сообщения об ошибках не показаны, пока ждали своей очереди: 50"_s);
    }

    // As main() runs it: SIGTERM leaves the event loop from wherever the program waits, and
    // the shutdown sequence runs once, saving the log and emptying the tables.
    void sigterm_ends_the_program_wherever_it_waits_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("during the start-up") << "start-up";
        QTest::newRow("with the start-up's error box open") << "error box";
        QTest::newRow("with the exit question open") << "exit question";
        QTest::newRow("behind the About window") << "about";
    }
    void sigterm_ends_the_program_wherever_it_waits()
    {
        QFETCH(QString, where);
        if (where == "error box")
            fx->write_ini("[connection]\r\nhost=" + fx->database.host + "\r\nport=77x7\r\n");
        else
            fx->write_default_ini();
        QuitSignals quit_signals;
        QTimer watchdog; // a refused quit would leave the loop running for ever
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
        watchdog.start(30000);

        // A box stays open until the program leaves: only the signal can close it.
        fx->dialogs.while_open = [] {
            QEventLoop until_the_end;
            ::raise(SIGTERM);
            until_the_end.exec();
        };
        Shell shell(fx->env(), &fx->dialogs);
        shell.leave_event_loop_on(quit_signals);
        shell.show();
        if (where == "start-up")
            ::raise(SIGTERM);
        else if (where == "exit question")
            QTimer::singleShot(0, shell.form1(), &TForm1::ask_to_leave);
        else if (where == "about")
            QTimer::singleShot(0, this, [&] {
                shell.form1()->show_about();
                ::raise(SIGTERM);
            });
        QCOMPARE(QCoreApplication::exec(), 0);
        const bool had_box = where == "error box" || where == "exit question";
        QCOMPARE(fx->dialogs.most_open, had_box ? 1 : 0);
        if (shell.station().database_started() && StationProbe(shell.station()).wait_for_database())
            probe->execute("INSERT INTO online VALUES ('Left', 'red', 'Yak-9');");
        const QByteArray log = saved_log_of(*shell.form1());
        shell.shutdown();
        shell.shutdown(); // a second call changes nothing
        QCOMPARE(file_bytes(fx->path("QVT_last.log")), log);
        QVERIFY(table_rows(*probe, "SELECT name FROM online").isEmpty());
    }
};

QTEST_MAIN(TestUnattended)
#include "test_unattended.moc"
