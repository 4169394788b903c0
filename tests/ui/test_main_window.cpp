// The main window on the offscreen platform: its layout, the start-up sequence against a real
// MariaDB (and without one), saving the settings, the exit question and the shutdown sequence.
#include "station/error_report.h"
#include "tests/support/station_probe.h"
#include "tests/support/test_common.h"
#include "tests/support/test_db.h"
#include "tests/support/window_fixture.h"
#include "tests/support/window_probe.h"
#include "text/cp1251.h"
#include "ui/log_view.h"
#include "ui/main_window.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace qvt;
using namespace Qt::StringLiterals;

// Runs the main window against main.ini files written to the fixture's folder and a shared test
// database, and checks the outcome through its controls, log lines, recorded error boxes and table
// contents. Constructing TForm1 is the start-up itself: settings are read, the server socket is
// opened and the database is tried before the constructor returns. A test therefore sets its
// clock, database port and ini file first and builds the form last. The fixture and the second
// database connection are renewed before each run, so nothing carries over between rows. The last
// two tests check plain text functions and build no window.
class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> fx;
    // A connection of the test's own, apart from the window's, so that rows can be planted and
    // read back without going through the code under test.
    std::unique_ptr<Connection> probe;

private slots:
    // Qt Test calls this before each test function and again before each of its data rows. The
    // tables are emptied here as well, because the database is shared and rows left by an earlier
    // test would upset the checks for empty tables.
    void init()
    {
        fx = std::make_unique<WindowFixture>();
        probe = emptied_shared_db();
    }

    // Geometry is relative to the parent column's widget, not to the window: mysql_host at (104,
    // 32) inside GroupBox1 at (16, 8) stands at (120, 40) in the form. A control moved to another
    // group box needs both its parent and its rectangle changed here.
    void controls_stand_where_the_layout_puts_them_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // The control's object name doubles as the row's tag, so a failure names the control. The
        // text goes through fromUtf8 because the captions are Cyrillic literals held as UTF-8
        // bytes.
        const auto row = [](const char *name, const char *parent, QRect rect, const char *text) {
            QTest::newRow(name) << name << parent << rect << QString::fromUtf8(text);
        };
        row("GroupBox1", "TForm1", {16, 8, 257, 192}, "Параметры соединения");
        row("label1", "GroupBox1", {16, 32, 66, 13}, "Mysql сервер");
        row("mysql_host", "GroupBox1", {104, 32, 137, 21}, "127.0.0.1");
        row("Label2", "GroupBox1", {16, 72, 50, 13}, "Mysql user");
        row("mysql_user", "GroupBox1", {104, 64, 137, 21}, "root");
        row("Label3", "GroupBox1", {16, 104, 66, 13}, "Mysql passwd");
        row("mysql_passwd", "GroupBox1", {104, 96, 137, 21}, "");
        row("Label4", "GroupBox1", {16, 136, 25, 13}, "Порт");
        row("port", "GroupBox1", {104, 128, 137, 21}, "0");
        row("Button1", "GroupBox1", {64, 160, 129, 25}, "Сохранить настройки");
        row("GroupBox2", "TForm1", {16, 200, 545, 121}, "Системный лог");
        row("log", "GroupBox2", {8, 16, 529, 97}, "");
        row("GroupBox3", "TForm1", {280, 8, 281, 89}, "Настройки");
        row("use_log", "GroupBox3", {8, 24, 161, 17}, "Сохранять системный лог");
        row("use_history", "GroupBox3", {8, 56, 209, 17}, "Сохранять налет на сервере в базе");
        row("GroupBox4", "TForm1", {280, 104, 241, 96}, "Состояние сервера");
        row("Label5", "GroupBox4", {8, 24, 52, 16}, "Сервер:");
        row("Label6", "GroupBox4", {64, 24, 37, 16}, "Offline");
        row("Label7", "GroupBox4", {8, 48, 51, 16}, "Миссия:");
        row("Label9", "GroupBox4", {8, 72, 58, 16}, "Игроков:");
        row("about", "TForm1", {528, 128, 33, 25}, "About");
        row("exit_btn", "TForm1", {528, 160, 33, 25}, "Exit");
    }
    void controls_stand_where_the_layout_puts_them()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        // The values shown by the mysql_host and port rows come from this file. Port 0 has the
        // system pick a free port, so the many forms built here cannot clash over one, while the
        // edit box must still show the 0 that was written.
        fx->write_ini("[connection]\r\nhost=" + fx->database.host + "\r\nport=0\r\n");
        TForm1 form(fx->env(), &fx->dialogs);
        QWidget *widget = control<QWidget>(form, name.toLatin1().constData());
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        // The position and height of a label stay exact, and only the width may exceed the table.
        // With label1 at 66 wide, a font needing 70 makes 70 the expected width, while one needing
        // 60 leaves it at 66.
        if (qobject_cast<QLabel *>(widget)) {
            // A label may only grow to hold its text in a font wider than MS Sans Serif.
            QCOMPARE(widget->pos(), geometry.topLeft());
            QCOMPARE(widget->height(), geometry.height());
            QCOMPARE(widget->width(), std::max(geometry.width(), widget->sizeHint().width()));
        } else {
            QCOMPARE(widget->geometry(), geometry);
        }
        QCOMPARE(text_of(widget), text);
    }

    void no_text_is_cut_and_no_control_covers_another_data()
    {
        QTest::addColumn<bool>("online"); // Label6 is fitted again to each state's word
        QTest::newRow("server offline") << false;
        QTest::newRow("server online") << true;
    }
    // Measured in the face that stands in for MS Sans Serif on this machine.
    void no_text_is_cut_and_no_control_covers_another()
    {
        QFETCH(bool, online);
        fx->write_default_ini();
        TForm1 form(fx->env(), &fx->dialogs);
        // The state is set directly, with no game connected, so the fitting of Label6 is measured
        // for both words without any network timing.
        form.show_server_state(online);
        const QStringList faults = layout_faults(form);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    void the_window_is_fixed_and_plain()
    {
        fx->write_default_ini();
        TForm1 form(fx->env(), &fx->dialogs);
        // The version macro is joined to the title as a string literal at compile time, so a new
        // version number needs no change in this test.
        QCOMPARE(form.windowTitle(), QString("Skyvex Server Statistic (QVT) v" SKYVEX_VERSION));
        QCOMPARE(form.size(), QSize(578, 333));
        // Equal minimum and maximum sizes are what keep the user from resizing the window. The
        // hints checked next leave it a minimize button but no maximize button.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(form.font().pixelSize(), 11);
        QCOMPARE(control<QLabel>(form, "Label8")->font().pixelSize(), 13);
        QCOMPARE(control<QLineEdit>(form, "mysql_passwd")->echoMode(), QLineEdit::Password);
        QCOMPARE(control<QLabel>(form, "Label6")->palette().color(QPalette::WindowText), QColor(Qt::red));
        // Rows 13 pixels high in a log 97 pixels high leave room for at most seven whole lines (7
        // * 13 = 91).
        QCOMPARE(control<LogView>(form, "log")->item_height(), 13);

        // Walks the Tab order from the first edit box. Widgets that refuse focus, such as labels
        // and group boxes, are part of Qt's chain too and have to be stepped over before a name is
        // taken. The chain is a ring, so the walk cannot run off its end, and it stops after ten
        // names. The order is not the visual one: port comes after Button1 although it stands
        // above it.
        QStringList chain;
        QWidget *w = control<QWidget>(form, "mysql_host");
        for (int i = 0; i < 10; ++i, w = w->nextInFocusChain()) {
            while (w->focusPolicy() == Qt::NoFocus)
                w = w->nextInFocusChain();
            chain << w->objectName();
        }
        QCOMPARE(chain, (QStringList{"mysql_host", "mysql_user", "mysql_passwd", "Button1", "port", "log", "use_log",
                                     "use_history", "about", "exit_btn"}));
    }

    void a_first_start_shows_the_defaults()
    {
        // Without main.ini the host is "localhost", which the client library reaches through a
        // Unix socket, not the port: one that is not there keeps a developer's own server out.
        fx->database.port = 1;
        // The client library takes the socket path as bytes, hence encodeName. The path lies in
        // the fixture's own folder, where no server has made a socket, so the connection is bound
        // to fail and the error text can name the path.
        fx->database.unix_socket = QFile::encodeName(fx->path("no-server.sock"));
        bool feed_port_free = false; // the default 7777: when taken, the start-up stops before the database
        {
            // The inner block matters: the trial server closes at its end, before the form is
            // built, or the test itself would hold port 7777. Inside the block the name probe
            // means this server and hides the database connection of the class.
            QTcpServer probe;
            feed_port_free = probe.listen(QHostAddress::Any, 7777);
        }
        TForm1 form(fx->env(), &fx->dialogs);
        QCOMPARE(control<QLineEdit>(form, "mysql_host")->text(), QString("localhost"));
        QCOMPARE(control<QLineEdit>(form, "mysql_user")->text(), QString("root"));
        QCOMPARE(control<QLineEdit>(form, "mysql_passwd")->text(), QString());
        QCOMPARE(control<QLineEdit>(form, "port")->text(), QString("7777"));
        QVERIFY(control<QCheckBox>(form, "use_log")->isChecked());
        QVERIFY(!control<QCheckBox>(form, "use_history")->isChecked());
        QCOMPARE(control<QLabel>(form, "Label8")->text(), QString("None"));
        QCOMPARE(control<QLabel>(form, "Label10")->text(), QString("0"));
        // The skip stands after the checks of the controls, so the defaults are still verified on
        // a machine where the port is taken. Only the database part depends on the port, since a
        // failed listen ends the start-up earlier.
        if (!feed_port_free)
            QSKIP("port 7777 is taken on this machine: the database was not tried");
        const QString socket = fx->path("no-server.sock");
        // Just one line is expected: a failed database connection is logged, and the line about
        // waiting for the server does not follow it.
        QCOMPARE(log_lines(form).size(), 1);
        QVERIFY2(log_lines(form)[0].startsWith(u"12:00:00. Ошибка соединения с базой данных root@localhost (сокет "_s +
                                               socket + u"), база skyvex: SQL Error: "_s),
                 qPrintable(log_lines(form)[0]));
        QVERIFY(!WindowProbe(form).station().database_ready());
    }

    void start_up_with_the_database()
    {
        // Log stamps run three hours ahead of this clock, and the hour chosen makes the sum pass
        // midnight: 21:30:05 becomes 00:30:05. A stamp that did not wrap would fail here, while
        // the other tests expect a plain 12:00:00.
        fx->now = QTime(21, 30, 5);
        fx->write_default_ini();
        TForm1 form(fx->env(), &fx->dialogs);
        QCOMPARE(log_lines(form), (QStringList{QString::fromUtf8("00:30:05. Mysql соединение ... успешно"),
                                               QString::fromUtf8("00:30:05. Ожидание сервера skyvex...")}));
        QVERIFY(WindowProbe(form).server().is_open());
        QVERIFY(WindowProbe(form).station().database_ready());
        QVERIFY(fx->dialogs.errors.isEmpty());

        // A real client shows that the socket listens and not merely that the object says so. The
        // system completes the handshake from the listen backlog, so this passes without the
        // window's event loop having accepted the connection.
        QTcpSocket game;
        game.connectToHost(QHostAddress::LocalHost, WindowProbe(form).server().port());
        QVERIFY(game.waitForConnected(5000));
    }

    // Two kinds of failure are told apart. When the port or the allow list is wrong, the start-up
    // stops before the database, so the log holds no database line even though the database is up.
    // When only the database is down, the socket stays open and the game can still connect.
    void start_up_failures_data()
    {
        // Text that goes into main.ini after "port=", with two words replaced first: "free" by an
        // unused port number and "busy" by a port the test itself occupies. Being raw text, it can
        // also carry a line break and a further key, as the allow row does.
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<bool>("database_up");
        QTest::addColumn<QStringList>("log"); // each line starts so; "<port>" is the port's number
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<bool>("listening");
        QTest::newRow("database down")
            << QByteArray("free") << false
            << QStringList{u"12:00:00. Ошибка соединения с базой данных root@127.0.0.1:1, база skyvex: SQL Error: "_s}
            << QStringList{} << true;
        QTest::newRow("port in use") << QByteArray("busy") << true
                                     << QStringList{u"12:00:00. Ошибка запуска сервер-сокета на порту <port> (все "
                                                    "адреса): Address already in use"_s}
                                     << QStringList{} << false;
        QTest::newRow("port out of range")
            << QByteArray("70000") << true
            << QStringList{u"12:00:00. Ошибка запуска сервер-сокета: порт 70000 вне диапазона 0-65535 (port раздела "
                           "[connection] файла main.ini)"_s}
            << QStringList{} << false;
        // The database is down in this row so that the start-up ends with a known error. The first
        // line must name the port really obtained, which is why the test asks the open server for
        // it instead of using the 0 from the file.
        QTest::newRow("port 0 says which port it got")
            << QByteArray("0") << false
            << QStringList{u"12:00:00. Сервер-сокет слушает порт <port> (port=0 в main.ini: порт выбрала система)"_s,
                           u"12:00:00. Ошибка соединения с базой данных root@127.0.0.1:1"_s}
            << QStringList{} << true;
        QTest::newRow("allow unreadable") << QByteArray("free\r\nallow=10.0.0.300") << true
                                          << QStringList{u"12:00:00. Ошибка в списке allow раздела [connection] файла "
                                                         "main.ini: 10.0.0.300; сервер-сокет не открывается"_s}
                                          << QStringList{} << false;
        // Text that is no number is the one case here reported in an error box, with nothing in
        // the log. The number 70000 does parse and fails on its range, so it is logged instead.
        QTest::newRow("port not an integer") << QByteArray("77x7") << true << QStringList{}
                                             << QStringList{"'77x7' is not a valid integer value"} << false;
    }
    void start_up_failures()
    {
        QFETCH(QByteArray, port);
        QFETCH(bool, database_up);
        QFETCH(QStringList, log);
        QFETCH(QStringList, errors);
        QFETCH(bool, listening);
        QTcpServer squatter;
        // The squatter lives until the end of the test, so its port is still taken when the form
        // tries to listen. It binds to all addresses, as the expected message says the form does.
        if (port == "busy") {
            QVERIFY(squatter.listen(QHostAddress::Any, 0));
            port = QByteArray::number(squatter.serverPort());
        }
        port.replace("free", QByteArray::number(free_port()));
        if (!database_up)
            fx->database.port = 1;
        fx->write_ini("[connection]\r\nhost=127.0.0.1\r\nport=" + port + "\r\n");
        TForm1 form(fx->env(), &fx->dialogs);
        // The report waits for the event loop: the start-up never waits for a person.
        QVERIFY(fx->dialogs.errors.isEmpty());
        QCoreApplication::processEvents();
        const QStringList lines = log_lines(form);
        QCOMPARE(lines.size(), log.size());
        // Compared by their beginnings only, because a database error goes on with text from the
        // client library. The line counts were matched above, so the index stays in range and an
        // extra line is not missed.
        for (qsizetype i = 0; i < log.size(); ++i) {
            // For port 0 the number comes from the running server, otherwise from the text. In the
            // allow row toInt() gives 0 because of the trailing line, which does no harm as its
            // expected line has no "<port>".
            const QString expected = QString(log[i]).replace(
                "<port>", QString::number(port == "0" ? WindowProbe(form).server().port() : port.toInt()));
            QVERIFY2(lines[i].startsWith(expected), qPrintable(lines[i]));
        }
        QCOMPARE(fx->dialogs.errors, errors);
        QCOMPARE(WindowProbe(form).server().is_open(), listening);
        // Holds for every row, for two reasons: either the connection to port 1 failed, or the
        // start-up stopped before trying.
        QVERIFY(!WindowProbe(form).station().database_ready());
        QCOMPARE(control<QLabel>(form, "Label6")->text(), QString("Offline"));
        if (listening) {
            QTcpSocket game;
            game.connectToHost(QHostAddress::LocalHost, WindowProbe(form).server().port());
            QVERIFY(game.waitForConnected(5000));
        }
    }

    // Saved settings take effect at the next start. The port is noted before the save and compared
    // after it, so a save that reopened the socket on 7001 would fail. The allow line has no
    // control in the window, so it shows that saving keeps keys it does not edit.
    void saving_writes_the_controls_and_changes_nothing_running()
    {
        fx->write_default_ini("allow=10.0.0.0/8\r\n");
        TForm1 form(fx->env(), &fx->dialogs);
        const quint16 listening = WindowProbe(form).server().port();
        control<QLineEdit>(form, "port")->setText("7001");
        control<QLineEdit>(form, "mysql_passwd")->setText(QString::fromUtf8("секрет"));
        control<QCheckBox>(form, "use_log")->setChecked(false);
        control<QCheckBox>(form, "use_history")->setChecked(true);
        form.save_settings();
        QCOMPARE(log_lines(form).last(), QString::fromUtf8("12:00:00. Настройки соединения успешно сохранены"));
        QCOMPARE(WindowProbe(form).server().port(), listening);
        const QByteArray ini = file_bytes(fx->path("main.ini"));
        QVERIFY(ini.contains("port=7001\r\n"));
        QVERIFY(ini.contains("save_log=0\r\n"));
        QVERIFY(ini.contains("use_history=1\r\n"));
        QVERIFY(ini.contains("allow=10.0.0.0/8\r\n"));
        // The password must not stand in the file as its plain cp1251 bytes, yet the second form
        // below has to show it again. Whatever form it is stored in must therefore be reversible.
        QVERIFY(!ini.contains(to_cp1251(u"секрет"_s)));

        TForm1 again(fx->env(), &fx->dialogs); // the next start reads what was saved
        QCOMPARE(control<QLineEdit>(again, "mysql_passwd")->text(), QString::fromUtf8("секрет"));
        QVERIFY(control<QCheckBox>(again, "use_history")->isChecked());
        QVERIFY(!control<QCheckBox>(again, "use_log")->isChecked());
    }

    void a_failed_save_is_reported_and_not_logged()
    {
        fx->write_default_ini();
        TForm1 form(fx->env(), &fx->dialogs);
        // Counted after the start-up lines are in, so the later comparison shows that the failed
        // save added nothing, not even the success line.
        const qsizetype lines = WindowProbe(form).event_log().size();
        QFile::remove(fx->path("main.ini"));
        // A folder under that name makes the write fail even when the tests run as root, whom a
        // read-only file would not stop.
        QDir(fx->dir.path()).mkdir("main.ini"); // a folder where the file should be
        form.save_settings();
        // Polled, because the error box is shown from the event loop and not inside
        // save_settings().
        QTRY_COMPARE(fx->dialogs.errors, QStringList{"Unable to write to " + fx->path("main.ini")});
        QCOMPARE(WindowProbe(form).event_log().size(), lines);
    }

    // The button asks first; the close box does not. What ended the run is the log's last line,
    // saved with it, so that a stop is never taken for a crash.
    void exit_asks_first_data()
    {
        // In the close box row the answer is set to false on purpose: the window must close all
        // the same, with no question asked. It also emits no quit_requested, since that signal
        // belongs to a confirmed Exit.
        QTest::addColumn<bool>("close_box"); // else the Exit button
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("last_line"); // empty: nothing logged
        QTest::newRow("yes ends the program") << false << true << u"Остановка программы: кнопка «Выход»"_s;
        QTest::newRow("no keeps it running") << false << false << QString();
        QTest::newRow("the close box ends it at once") << true << false << u"Остановка программы: окно закрыто"_s;
    }
    void exit_asks_first()
    {
        QFETCH(bool, close_box);
        QFETCH(bool, answer);
        QFETCH(QString, last_line);
        fx->write_default_ini();
        TForm1 form(fx->env(), &fx->dialogs);
        form.show();
        QSignalSpy quit(&form, &TForm1::quit_requested);
        // Taken after the start-up lines, so only what the exit itself logs is examined. A refused
        // exit must add no line at all.
        const qsizetype before = log_lines(form).size();
        fx->dialogs.answer_exit = answer;
        if (close_box)
            QVERIFY(form.close());
        else
            control<QPushButton>(form, "exit_btn")->click();
        QCOMPARE(fx->dialogs.exit_questions, close_box ? 0 : 1);
        QCOMPARE(quit.size(), answer ? 1 : 0);
        const QStringList added = log_lines(form, before);
        QCOMPARE(added.size(), last_line.isEmpty() ? 0 : 1);
        // Only the end of the line is compared, with the ". " that follows the time stamp, so the
        // check does not depend on the clock.
        if (!last_line.isEmpty())
            QVERIFY2(added[0].endsWith(". " + last_line), qPrintable(added[0]));
    }

    void shutdown_saves_the_log_and_empties_the_tables_data()
    {
        QTest::addColumn<bool>("save_log");
        QTest::newRow("log kept") << true;
        QTest::newRow("log not kept") << false;
    }
    void shutdown_saves_the_log_and_empties_the_tables()
    {
        QFETCH(bool, save_log);
        // An older log lies in place beforehand, which lets both rows prove something: with saving
        // on it must be replaced rather than appended to, and with saving off it must survive byte
        // for byte.
        QFile old(fx->path("QVT_last.log"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old log\r\n");
        old.close();
        // The extra text is added after the connection settings, so save_log has to bring its own
        // [other] section header. The empty string leaves the setting out and relies on its
        // default, which is to save.
        fx->write_default_ini(save_log ? "" : "[other]\r\nsave_log=0\r\n");
        {
            TForm1 form(fx->env(), &fx->dialogs);
            // The start-up empties these tables too. Rows inserted before that was done could be
            // removed by it, and the test would pass even if the shutdown did nothing.
            QVERIFY(StationProbe(WindowProbe(form).station()).wait_for_database()); // its start-up clean-up is done
            probe->execute("INSERT INTO online VALUES ('a','red','x');");
            probe->execute("INSERT INTO cur_mission VALUES ('m');");
            form.add_log(u"Пилот"_s);
            form.shut_down();
        }
        // The expected file is cp1251 with CRLF after each line, the last one included. It holds
        // the two start-up lines and then the one added by the test.
        QCOMPARE(file_bytes(fx->path("QVT_last.log")),
                 save_log ? to_cp1251(u"12:00:00. Mysql соединение ... успешно\r\n12:00:00. Ожидание сервера "
                                      "skyvex...\r\n12:00:00. Пилот\r\n"_s)
                          : QByteArray("old log\r\n"));
        QVERIFY(probe->select("SELECT * FROM online").empty());
        QVERIFY(probe->select("SELECT * FROM cur_mission").empty());
    }

    // The order of the shutdown is fixed here: the log is saved first and the tables are emptied
    // after it. When the save fails, one error is reported and the remaining steps are dropped, so
    // the planted row is still there.
    void a_log_that_cannot_be_written_stops_the_shutdown()
    {
        fx->write_default_ini();
        StartupEnvironment env = fx->env();
        // Saving creates the file but not its folder, so a missing folder makes the save fail.
        // Only this local copy of the environment is changed.
        env.log_file = fx->path("no-such-folder/QVT_last.log");
        {
            // No shut_down() call follows: leaving this block destroys the form, and that alone
            // runs the shutdown sequence. The checks have to stand after the block for this
            // reason.
            TForm1 form(env, &fx->dialogs);
            QVERIFY(StationProbe(WindowProbe(form).station()).wait_for_database()); // its start-up clean-up is done
            probe->execute("INSERT INTO online VALUES ('a','red','x');");
        }
        QCOMPARE(fx->dialogs.errors.size(), 1);
        QVERIFY2(fx->dialogs.errors[0].startsWith("Cannot create file \"" + env.log_file + "\". "),
                 qPrintable(fx->dialogs.errors[0]));
        QCOMPARE(probe->select("SELECT * FROM online").size(), size_t(1));
    }

    // The rows pin one rule: a full stop is added only when the last character sorts after the
    // full stop itself. In code order ' is 0x27, ) is 0x29 and . is 0x2E, so these three stay as
    // they are, while 5 at 0x35, Latin letters and Cyrillic ones come later and gain the stop.
    void error_reports_read_like_the_system_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter gets a full stop") << "Disk full"
                                                 << "Disk full.";
        QTest::newRow("full stop stays single") << "Disk full."
                                                << "Disk full.";
        QTest::newRow("quote sorts before the stop") << "'x' is bad'"
                                                     << "'x' is bad'";
        QTest::newRow("closing bracket sorts before") << "failed (5)"
                                                      << "failed (5)";
        QTest::newRow("digit sorts after") << "error 5"
                                           << "error 5.";
        QTest::newRow("cyrillic sorts after") << QString::fromUtf8("ошибка") << QString::fromUtf8("ошибка.");
        QTest::newRow("empty stays empty") << ""
                                           << "";
    }
    void error_reports_read_like_the_system()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(error_report_text(message), shown);
    }

    // The title is the file name without its folder, cut at the first full stop, with all but the
    // first character lowered. The first is left as found: "QVT" gives "Qvt", but "qvt" stays
    // "qvt". "SkyVex.Stat.bin" is cut to "SkyVex" and then becomes "Skyvex".
    void the_title_comes_from_the_executable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/bin/qvt"
                               << "qvt";
        QTest::newRow("capitals") << "/opt/QVT"
                                  << "Qvt";
        QTest::newRow("cut at the first stop") << "/opt/SkyVex.Stat.bin"
                                               << "Skyvex";
    }
    void the_title_comes_from_the_executable()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(application_title(path), title);
    }
};

// Supplies a main() that creates the QApplication before any test runs, which widgets need. The
// moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
