// The real executable, run as a person or a service manager would: settings beside it, the
// log in its current folder, SIGTERM or SIGINT to stop it while a game server is connected,
// and --headless on a machine with no display at all.
#include "db/schema_check.h"
#include "settings/ini_file.h"
#include "settings/settings.h"
#include "tests/support/http_client.h"
#include "tests/support/test_common.h"
#include "tests/support/test_db.h"
#include "tests/support/webhook_sink.h"
#include "text/cp1251.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

// The log's lines without their stamps; a line too short to hold one is kept whole.
// The saved log's lines without their stamps, as text: the file is Windows-1251.
QStringList texts_of(const QByteArray &log, const char *line_end)
{
    const qsizetype stamp = 10, end = qsizetype(std::strlen(line_end)) - 1;
    QStringList texts;
    for (const QByteArray &line : log.split('\n'))
        if (!line.isEmpty())
            texts << from_cp1251(line.size() >= stamp + end ? line.mid(stamp).chopped(end) : line);
    return texts;
}

QByteArray readme_text() { return file_bytes(QFileInfo(schema_path()).absolutePath() + "/../README.md"); }

// The statistics page's live part as the program serves it; empty while the page is not up.
QByteArray live_status(quint16 web_port)
{
    HttpClient page(web_port);
    return page.is_connected() ? page.get("/api/status").body : QByteArray();
}

// Whether the process has a handler of its own for the signal: until then the signal's default
// action would end it as a crash.
bool catches(qint64 pid, int signal_number)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal_number - 1)) & 1;
    return false;
}

// qvt copied into a folder of its own, with main.ini beside it, started there.
struct Program {
    QTemporaryDir dir;
    QProcess process;
    quint16 port = free_port();

    explicit Program(const QByteArray &ini_connection, const QByteArray &ini_rest = {})
    {
        QFile::copy(QStringLiteral(QVT_EXECUTABLE), dir.filePath("qvt"));
        QFile ini(dir.filePath("main.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[connection]\r\n" + ini_connection + "port=" + QByteArray::number(port) + "\r\n" + ini_rest);
    }
    QString socket = shared_db_socket();            // where "localhost" finds its database
    QList<std::pair<QString, QString>> environment; // set for the program besides the test's own
    // headless: no display of any kind; otherwise the offscreen platform.
    void start(const QStringList &arguments, bool headless)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        // The client library's own setting: where "localhost" is found.
        env.insert("MYSQL_UNIX_PORT", socket);
        for (const auto &[name, value] : environment)
            env.insert(name, value);
        if (headless) {
            for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                env.remove(QString::fromLatin1(name));
        } else {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        }
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(dir.filePath("qvt"), arguments);
    }
    std::unique_ptr<QTcpSocket> connect_game()
    {
        auto game = std::make_unique<QTcpSocket>();
        const bool up = QTest::qWaitFor(
            [&] {
                game->connectToHost(QHostAddress::LocalHost, port);
                return game->waitForConnected(200);
            },
            20000);
        return up ? std::move(game) : nullptr;
    }
    bool stop(int signal_number)
    {
        // A pid of 0 would signal the test's own process group.
        if (process.state() != QProcess::Running || process.processId() <= 0)
            return false;
        ::kill(pid_t(process.processId()), signal_number);
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit;
    }
    // QVT_last.log; when it is not there the test fails with its name.
    QByteArray saved_log()
    {
        const QString path = dir.filePath("QVT_last.log");
        if (!QFile::exists(path))
            QTest::qFail(qPrintable("no log was saved at " + path), __FILE__, __LINE__);
        return file_bytes(path);
    }
};

} // namespace

class TestQvtProcess : public QObject {
    Q_OBJECT
private slots:
    void a_signal_ends_the_program_through_its_shutdown_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void a_signal_ends_the_program_through_its_shutdown()
    {
        QFETCH(int, signal_number);
        // 127.0.0.2 has no database: nothing of a developer's own server is touched. The window
        // shows nothing outside itself but the statistics page: its live part says when the
        // program has taken the connection and read the text.
        const quint16 web_port = free_port();
        Program qvt("host=127.0.0.2\r\n", "[web]\r\nport=" + QByteArray::number(web_port) + "\r\n");
        qvt.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        qvt.start({}, false);
        QVERIFY(qvt.process.waitForStarted());
        auto game = qvt.connect_game();
        QVERIFY(game);
        QTRY_VERIFY_WITH_TIMEOUT(live_status(web_port).contains("\"online\":true"), 20000);
        game->write("Sokol 1 Yak-9 1");
        QVERIFY(game->waitForBytesWritten(5000));
        QTRY_VERIFY_WITH_TIMEOUT(live_status(web_port).contains("\"players\":1"), 20000);

        QVERIFY(qvt.stop(signal_number));
        QCOMPARE(qvt.process.exitCode(), 0);
        QStringList texts = texts_of(qvt.saved_log(), "\r\n");
        QVERIFY(!texts.isEmpty());
        QVERIFY2(
            texts[0].startsWith(u"Ошибка соединения с базой данных root@127.0.0.2:3306, база skyvex: SQL Error: "_s),
            qPrintable(texts[0]));
        texts[0] = "(the database's failure)";
        // The page's own reads meet the same outage, which the line above tells: they add none.
        const QString page_failure = u"Страница статистики не может читать базу данных root@127.0.0.2:3306"_s;
        QCOMPARE(texts.removeIf([&](const QString &line) { return line.startsWith(page_failure); }), 0);
        QCOMPARE(texts, (QStringList{
                            "(the database's failure)",
                            u"Страница статистики: http://127.0.0.1:"_s + QString::number(web_port) + "/",
                            u"Соединение с сервером localhost успешно установлено, начало передачи данных..."_s,
                            u"Sokol зашел за red на Yak-9"_s,
                            u"Остановка программы: сигнал "_s + (signal_number == SIGTERM ? u"SIGTERM"_s : u"SIGINT"_s),
                            // the join waited for a database that never came; the start's close
                            // of what the run before left waits in the journal for the next start
                            u"При выходе не записано в базу событий: 2; записей журнала сохранено: 2, в "_s +
                                qvt.dir.filePath("QVT_journal.txt")}));
    }

    // The error box of the start-up waits for a person who never comes: a service manager's
    // SIGTERM still ends the program at once, with its log saved.
    void a_signal_closes_the_start_up_error_box()
    {
        Program qvt("host=127.0.0.2\r\n");
        QFile::remove(qvt.dir.filePath("main.ini"));
        QFile ini(qvt.dir.filePath("main.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[connection]\r\nhost=127.0.0.2\r\nport=77x7\r\n");
        ini.close();
        // The offscreen platform draws the box nowhere: the program says when it is up.
        qvt.environment = {{"QT_LOGGING_RULES", "skyvex.ui.debug=true"}};
        qvt.start({}, false);
        QVERIFY(qvt.process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(catches(qvt.process.processId(), SIGTERM), 20000);
        QByteArray errors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += qvt.process.readAllStandardError();
                         return errors.contains("error box shown:");
                     },
                     20000),
                 errors.constData());
        QVERIFY(qvt.stop(SIGTERM));
        QCOMPARE(qvt.process.exitCode(), 0);
        QVERIFY(QFile::exists(qvt.dir.filePath("QVT_last.log")));
    }

    void the_command_line_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Usage: qvt [--headless]") << QByteArray();
        QTest::newRow("short help") << QStringList{"-h"} << 0 << QByteArray("--headless") << QByteArray();
        QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("qvt (Skyvex Server Statistic) 0.")
                                 << QByteArray();
        QTest::newRow("unknown option") << QStringList{"--headles"} << 2 << QByteArray()
                                        << QByteArray("qvt: unknown option '--headles'");
        QTest::newRow("stray argument") << QStringList{"--headless", "main.ini"} << 2 << QByteArray()
                                        << QByteArray("qvt: unexpected argument 'main.ini'");
        QTest::newRow("--config without its path") << QStringList{"--headless", "--config"} << 2 << QByteArray()
                                                   << QByteArray("qvt: --config needs the path of main.ini");
        QTest::newRow("--config before another option") << QStringList{"--config", "--headless"} << 2 << QByteArray()
                                                        << QByteArray("qvt: --config needs the path of main.ini");
        QTest::newRow("--config twice") << QStringList{"--config=a.ini", "--config", "b.ini"} << 2 << QByteArray()
                                        << QByteArray("qvt: --config is given twice");
        QTest::newRow("--seal-password with --headless")
            << QStringList{"--seal-password", "--headless"} << 2 << QByteArray()
            << QByteArray("qvt: --seal-password only seals the password and exits");
        QTest::newRow("--recount with --seal-password")
            << QStringList{"--recount", "--seal-password"} << 2 << QByteArray()
            << QByteArray("qvt: --recount and --seal-password are two runs: give one at a time");
        QTest::newRow("--seal-web-password with --headless")
            << QStringList{"--headless", "--seal-web-password"} << 2 << QByteArray()
            << QByteArray("qvt: --seal-web-password only seals the password and exits");
    }
    void the_command_line()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        Program qvt("host=127.0.0.2\r\n");
        qvt.start(arguments, true);
        QVERIFY(qvt.process.waitForFinished(20000));
        QCOMPARE(qvt.process.exitCode(), exit_code);
        const QByteArray printed = qvt.process.readAllStandardOutput();
        const QByteArray errors = qvt.process.readAllStandardError();
        QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed.contains(out), printed.constData());
        QVERIFY2(err.isEmpty() ? errors.isEmpty() : errors.contains(err), errors.constData());
        QVERIFY(!QFile::exists(qvt.dir.filePath("QVT_last.log"))); // it never started
    }

    // A start-up that waiting cannot heal ends the headless program at once, with its reason on
    // standard error and a code a service manager can act on: 78 for a setting, 1 otherwise.
    // Each row is a row of the README's table of exit codes, named there as it is here.
    void start_up_failures_end_the_headless_program_data()
    {
        QTest::addColumn<QByteArray>("connection"); // lines of [connection] before the feed port's
        QTest::addColumn<QString>("place");         // "folder", "pipe": at main.ini; "config …": at --config
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("err"); // "<port>": the feed port
        QTest::addColumn<QString>("readme"); // the situation in the README's table
        const QStringList headless{"--headless"};
        const QString unreadable = "`main.ini` there but unreadable: a folder, a pipe, a link, no permission";
        const QString config = "`--config` names a file that is missing, a folder or a pipe (said at once)";
        const QString port = "the game server's port out of range or not a number";
        const QString setting = "an unreadable `allow`, `tls` or `tls_ca`";
        QTest::newRow("feed port taken")
            << QByteArray() << "squat" << headless << 1
            << QByteArray("qvt: Ошибка запуска сервер-сокета на порту <port> (все адреса): Address already in use\n")
            << "the game server's port already in use";
        QTest::newRow("feed port out of range")
            << QByteArray("port=99999\r\n") << QString() << headless << 78
            << QByteArray("qvt: Ошибка запуска сервер-сокета: порт 99999 вне диапазона 0-65535 (port раздела "
                          "[connection] файла main.ini)\n")
            << port;
        QTest::newRow("feed port not an integer") << QByteArray("port=77x7\r\n") << QString() << headless << 78
                                                  << QByteArray("'77x7' is not a valid integer value") << port;
        QTest::newRow("tls unreadable") << QByteArray("tls=maybe\r\n") << QString() << headless << 78
                                        << QByteArray("tls: значение «maybe» не читается (нужно 1 или 0, yes или no); "
                                                      "соединение с базой данных не открывается\n")
                                        << setting;
        QTest::newRow("tls_ca unreadable")
            << QByteArray("tls=1\r\ntls_ca=/nonexistent/ca.pem\r\n") << QString() << headless << 78
            << QByteArray("tls_ca: файл «/nonexistent/ca.pem» не читается; соединение с "
                          "базой данных не открывается\n")
            << setting;
        QTest::newRow("allow unreadable") << QByteArray("allow=10.0.0.300\r\n") << QString() << headless << 78
                                          << QByteArray("qvt: Ошибка в списке allow раздела [connection] файла "
                                                        "main.ini: 10.0.0.300; сервер-сокет не открывается\n")
                                          << setting;
        QTest::newRow("main.ini a folder")
            << QByteArray() << "folder" << headless << 78 << QByteArray("main.ini не читается: ") << unreadable;
        QTest::newRow("main.ini a pipe") << QByteArray() << "pipe" << headless << 78
                                         << QByteArray("main.ini не читается: ") << unreadable;
        // Nothing is read at a --config that names no file: the built-in settings are not what
        // the service was given.
        const QByteArray cannot = "qvt: the settings file <dir>/given.ini cannot be read: ";
        QTest::newRow("--config naming no file")
            << QByteArray() << "config missing" << headless << 78 << cannot + "No such file or directory\n"
            << config;
        QTest::newRow("--config naming a folder") << QByteArray() << "config folder" << headless << 78
                                                  << cannot + "Refused <dir>/given.ini: not a regular file\n"
                                                  << config;
        QTest::newRow("--config naming a pipe, nobody writing")
            << QByteArray() << "config pipe" << headless << 78
            << cannot + "Refused <dir>/given.ini: not a regular file\n"
            << config;
        QTest::newRow("window without a display")
            << QByteArray() << QString() << QStringList() << 2
            << QByteArray("qvt: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set); run 'qvt "
                          "--headless' on a machine without one\n")
            << "`qvt` without `--headless` on a machine with no display";
        QTest::newRow("an unknown option")
            << QByteArray() << QString() << QStringList{"--headles"} << 2
            << QByteArray("qvt: unknown option '--headles'") << "an option it does not know";
    }
    void start_up_failures_end_the_headless_program()
    {
        QFETCH(QByteArray, connection);
        QFETCH(QString, place);
        QFETCH(QStringList, arguments);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, err);
        QFETCH(QString, readme);
        Program qvt("host=127.0.0.2\r\n" + connection);
        QTcpServer squatter;
        if (place == "squat")
            QVERIFY(squatter.listen(QHostAddress::Any, qvt.port));
        const QString given = qvt.dir.filePath("given.ini");
        if (place.startsWith("config")) {
            QVERIFY(QFile::rename(qvt.dir.filePath("main.ini"), place == "config missing" ? given + ".not" : given));
            arguments << "--config" << given;
        }
        const QString planted = place.startsWith("config") ? given : qvt.dir.filePath("main.ini");
        if (place.endsWith("folder") || place.endsWith("pipe"))
            QVERIFY(QFile::remove(planted));
        if (place.endsWith("folder"))
            QVERIFY(QDir().mkdir(planted));
        if (place.endsWith("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(planted).constData(), 0600), 0);
        qvt.start(arguments, true);
        QVERIFY(qvt.process.waitForFinished(20000));
        QCOMPARE(qvt.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(qvt.process.exitCode(), exit_code);
        const QByteArray errors = qvt.process.readAllStandardError();
        err.replace("<port>", QByteArray::number(qvt.port)).replace("<dir>", QFile::encodeName(qvt.dir.path()));
        QVERIFY2(errors.contains(err), errors.constData());
        const QByteArray row = ("| " + readme + " | " + QString::number(exit_code) + " |").toUtf8();
        QVERIFY2(readme_text().contains(row), row.constData());
    }

    // qvt --check-config tries what the run would meet and changes nothing: the program's
    // login and tables, the page's login and its right to read each of its tables, the ports,
    // and [notify]'s addresses (a warning for http://, which leaves the exit code alone).
    void the_configuration_check_data()
    {
        QTest::addColumn<QByteArray>("connection"); // "<squat>": the feed port taken
        QTest::addColumn<QByteArray>("rest");       // the sections after [connection]; "<web>": a free port
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArrayList>("out"); // each somewhere in standard output
        const QByteArray root = "host=localhost\r\nuser=root\r\n";
        QTest::newRow("all well") << root << QByteArray() << 0
                                  << QByteArrayList{
                                         "ок: база данных root@localhost (сокет клиентской библиотеки), база "
                                         "skyvex: вход выполнен, сервер ",
                                         ", кодировка сеанса cp1251\n", "ок: таблицы и ключи базы на месте\n",
                                         "для сервера игры свободен\n", "main.ini: все в порядке\n"};
        QTest::newRow("wrong password")
            << QByteArray("host=localhost\r\nuser=qvt_nobody\r\npassword=x\r\n") << QByteArray() << 1
            << QByteArrayList{"ОШИБКА: Ошибка соединения с базой данных qvt_nobody@localhost (сокет клиентской "
                              "библиотеки), база skyvex: SQL Error: Access denied for user 'qvt_nobody'@'localhost'",
                              "main.ini: найдено проблем: 1\n"};
        QTest::newRow("a key missing")
            << QByteArray("host=localhost\r\nuser=root\r\ndatabase=skyvex_check\r\n") << QByteArray() << 1
            << QByteArrayList{"ОШИБКА: в базе не хватает таблиц или ключей (их добавит запуск программы, если у "
                              "пользователя есть права): ALTER TABLE `skyvex_check`.history ADD COLUMN side TINYINT "
                              "UNSIGNED NULL DEFAULT NULL, ADD COLUMN run_id INT UNSIGNED NULL DEFAULT NULL, DROP KEY "
                              "name, ADD KEY name (name, time_out, time_sum, `date`, time_in), ADD KEY runs (run_id), "
                              "ADD KEY day (`date`, time_in, "
                              "time_out, time_sum, name, aircraft), ADD KEY flights (name, `date`, time_in, id, "
                              "time_out, time_sum, aircraft), ADD KEY sides (name, side, run_id, time_out, time_sum), "
                              "ADD KEY day_sides (`date`, time_in, side, time_out, time_sum);\n"};
        QTest::newRow("feed port taken") << QByteArray("<squat>") << QByteArray() << 1
                                         << QByteArrayList{"для сервера игры не открывается: Address already in use\n"};
        QTest::newRow("a typo") << QByteArray("host=localhost\r\nuser=root\r\nhots=x\r\n") << QByteArray() << 1
                                << QByteArrayList{"строка 4: [connection] hots: неизвестный ключ, не читается; может "
                                                  "быть, host?\n"};
        QTest::newRow("the page's password wrong")
            << root << QByteArray("[web]\r\nport=<web>\r\nuser=qvt_page\r\npassword=wrong\r\n") << 1
            << QByteArrayList{" свободен\n",
                              "ОШИБКА: страница статистики: Ошибка соединения с базой данных "
                              "qvt_page@localhost (сокет клиентской библиотеки), база skyvex: SQL "
                              "Error: Access denied for user 'qvt_page'@'localhost'",
                              "main.ini: найдено проблем: 1\n"};
        QTest::newRow("the page may not read history")
            << root << QByteArray("[web]\r\nport=<web>\r\nuser=qvt_page\r\npassword=page\r\n") << 1
            << QByteArrayList{"ОШИБКА: страница статистики (qvt_page@localhost (сокет клиентской библиотеки), база "
                              "skyvex) не может читать таблицу history: SQL Error: SELECT command denied to user "
                              "'qvt_page'@'localhost'",
                              "main.ini: найдено проблем: 1\n"};
        QTest::newRow("the page reads every table")
            << root << QByteArray("[web]\r\nport=<web>\r\nuser=qvt_reader\r\npassword=reader\r\n") << 0
            << QByteArrayList{"ок: страница статистики (qvt_reader@localhost (сокет клиентской библиотеки), база "
                              "skyvex): вход выполнен, таблицы online, history, pilot_totals, mission_runs, pulse, "
                              "pulse_hours читаются\n"};
        QTest::newRow("a webhook address that is none, and its ca missing: both said")
            << root << QByteArray("[notify]\r\nurl=htp:/127.0.0.1:43050 hook\r\nca=/nonexistent/ca.pem\r\n") << 1
            << QByteArrayList{"ОШИБКА: Ошибка в url раздела [notify] файла main.ini: нужен адрес вида "
                              "https://сервер/путь; уведомления выключены\n",
                              "ОШИБКА: Ошибка в ca раздела [notify] файла main.ini: файл /nonexistent/ca.pem",
                              "main.ini: найдено проблем: 2\n"};
        QTest::newRow("a ca that is not there")
            << root << QByteArray("[notify]\r\nurl=https://127.0.0.1:43050/hook\r\nca=/nonexistent/ca.pem\r\n") << 1
            << QByteArrayList{"ОШИБКА: Ошибка в ca раздела [notify] файла main.ini: файл /nonexistent/ca.pem не "
                              "открывается: No such file or directory; уведомления выключены\n"};
        QTest::newRow("a webhook over http: warned")
            << root << QByteArray("[notify]\r\nurl=http://127.0.0.1:43050/hook\r\n") << 0
            << QByteArrayList{"ПРЕДУПРЕЖДЕНИЕ: url раздела [notify] файла main.ini: адрес http:// без шифрования",
                              "ок: уведомления отправляются на 127.0.0.1:43050 (проверка отправки: qvt "
                              "--notify-test)\n",
                              "main.ini: все в порядке\n"};
    }
    void the_configuration_check()
    {
        QFETCH(QByteArray, connection);
        QFETCH(QByteArray, rest);
        QFETCH(int, exit_code);
        QFETCH(QByteArrayList, out);
        Connection root(shared_db_settings());
        root.execute("DROP DATABASE IF EXISTS skyvex_check");
        root.execute("CREATE DATABASE skyvex_check CHARACTER SET cp1251");
        root.execute("CREATE TABLE skyvex_check.online (name VARCHAR(32) NOT NULL, coalition VARCHAR(16) NOT NULL, "
                     "aircraft VARCHAR(10) NOT NULL, UNIQUE KEY name (name))");
        root.execute("CREATE TABLE skyvex_check.cur_mission (mission TEXT NOT NULL)");
        root.execute("CREATE TABLE skyvex_check.history (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, `date` "
                     "DATE NOT NULL, name VARCHAR(32) NOT NULL, aircraft VARCHAR(10) NOT NULL, time_in TIME NOT NULL, "
                     "time_out TIME NOT NULL, time_sum TIME NOT NULL, KEY name (name))");
        const auto drop = qScopeGuard([&] { root.execute("DROP DATABASE IF EXISTS skyvex_check"); });
        // Someone online, a mission and an open flight in both databases: a check leaves them be.
        reset_tables(root);
        for (const std::string database : {"skyvex", "skyvex_check"}) {
            root.execute("INSERT INTO " + database + ".online VALUES ('Sokol', 'red', 'Yak-9');");
            root.execute("INSERT INTO " + database + ".cur_mission VALUES ('Kuban.mis');");
            root.execute("INSERT INTO " + database +
                         ".history (`date`, name, aircraft, time_in, time_out, time_sum) "
                         "VALUES ('2026-12-15', 'Sokol', 'Yak-9', '10:00:00', '00:00:00', '00:00:00');");
        }
        const auto rows = [&] {
            QList<QByteArray> all;
            for (const std::string table : {"skyvex.online", "skyvex.cur_mission", "skyvex.history",
                                            "skyvex_check.online", "skyvex_check.cur_mission", "skyvex_check.history"})
                all += table_rows(root, "SELECT '" + table + "', t.* FROM " + table + " t");
            return all;
        };
        const QList<QByteArray> rows_before = rows();
        TestAccounts accounts(root);
        accounts.make("qvt_page", "page",
                      {"SELECT ON skyvex.online", "SELECT ON skyvex.pilot_totals", "SELECT ON skyvex.mission_runs",
                       "SELECT ON skyvex.pulse", "SELECT ON skyvex.pulse_hours"});
        accounts.make("qvt_reader", "reader", {"SELECT ON skyvex.*"});
        const auto history_keys = [&] {
            return table_rows(root, "SELECT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                                    "'skyvex_check' ORDER BY 1");
        };
        const QList<QByteArray> keys_before = history_keys();
        Program qvt(connection == "<squat>" ? QByteArray("host=localhost\r\nuser=root\r\n") : connection,
                    rest.replace("<web>", QByteArray::number(free_port())));
        QTcpServer squatter;
        if (connection == "<squat>")
            QVERIFY(squatter.listen(QHostAddress::Any, qvt.port));
        const QByteArray ini = file_bytes(qvt.dir.filePath("main.ini"));
        qvt.start({"--check-config"}, true);
        QVERIFY(qvt.process.waitForFinished(20000));
        const QByteArray printed = qvt.process.readAllStandardOutput();
        QVERIFY2(qvt.process.exitCode() == exit_code, printed.constData());
        for (const QByteArray &part : out)
            QVERIFY2(printed.contains(part), printed.constData());
        // Nothing written: the file, the folder, the tables.
        QCOMPARE(file_bytes(qvt.dir.filePath("main.ini")), ini);
        QCOMPARE(QDir(qvt.dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), (QStringList{"main.ini", "qvt"}));
        QCOMPARE(history_keys(), keys_before);
        QCOMPARE(rows(), rows_before);
    }

    // The check run beside a running qvt: the ports it holds are no problem when it runs on this
    // same main.ini (the check before a restart), and still in use when it runs on another.
    void the_check_beside_a_running_instance_data()
    {
        QTest::addColumn<bool>("same_settings");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArrayList>("out");
        QTest::newRow("this main.ini") << true << 0
                                       << QByteArrayList{"для сервера игры занят работающей qvt (pid <pid>) с этим же "
                                                         "main.ini\n",
                                                         "страницы статистики занят работающей qvt (pid <pid>) с этим "
                                                         "же main.ini\n",
                                                         "main.ini: все в порядке\n"};
        QTest::newRow("another main.ini, the same ports")
            << false << 1
            << QByteArrayList{"для сервера игры не открывается: Address already in use\n",
                              "страницы статистики не открывается: The bound address is already in use\n"};
    }
    void the_check_beside_a_running_instance()
    {
        QFETCH(bool, same_settings);
        QFETCH(int, exit_code);
        QFETCH(QByteArrayList, out);
        emptied_shared_db();
        const quint16 web_port = free_port();
        Program running("host=localhost\r\nuser=root\r\n", "[web]\r\nport=" + QByteArray::number(web_port) + "\r\n");
        running.start({"--headless"}, true);
        QTRY_VERIFY_WITH_TIMEOUT(!live_status(web_port).isEmpty(), 20000);
        Program checker("");
        const QString running_ini = running.dir.filePath("main.ini");
        write_file(checker.dir.filePath("main.ini"), file_bytes(running_ini));
        checker.start(same_settings ? QStringList{"--check-config", "--config", running_ini}
                                    : QStringList{"--check-config"},
                      true);
        QVERIFY(checker.process.waitForFinished(20000));
        const QByteArray printed = checker.process.readAllStandardOutput();
        QVERIFY2(checker.process.exitCode() == exit_code, printed.constData());
        for (QByteArray part : out) {
            part.replace("<pid>", QByteArray::number(running.process.processId()));
            QVERIFY2(printed.contains(part), printed.constData());
        }
        QVERIFY(running.stop(SIGTERM));
    }

    // Root may read the service's key, but the program trusts only a key of its own user's: run
    // as root beside the service's key, the check says whom to run it as instead of calling the
    // key damaged and logging in without the password.
    void the_check_as_root_beside_a_key_data()
    {
        QTest::addColumn<uint>("key_owner");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("out"); // "<dir>": the folder
        QTest::newRow("the service's key") << 65534u << 1
                                           << QByteArray("ОШИБКА: ключ пароля <dir>/password.key принадлежит "
                                                         "пользователю nobody, а проверка запущена от root, которому "
                                                         "программа этот ключ не доверяет; запустите ее от "
                                                         "пользователя службы в этой же папке: runuser -u nobody -- "
                                                         "qvt --check-config --config <dir>/main.ini\n");
        QTest::newRow("root's own key") << 0u << 0 << QByteArray("main.ini: все в порядке\n");
    }
    void the_check_as_root_beside_a_key()
    {
        QFETCH(uint, key_owner);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, out);
        if (::geteuid() != 0)
            QSKIP("needs root: the key is made another user's");
        Program qvt("host=localhost\r\nuser=root\r\n");
        const QString key = qvt.dir.filePath("password.key");
        write_file(key, QByteArray(32, 'k'));
        QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(::chown(QFile::encodeName(key).constData(), key_owner, key_owner), 0);
        qvt.start({"--check-config", "--config", qvt.dir.filePath("main.ini")}, true);
        QVERIFY(qvt.process.waitForFinished(20000));
        const QByteArray printed = qvt.process.readAllStandardOutput();
        QVERIFY2(qvt.process.exitCode() == exit_code, printed.constData());
        QVERIFY2(printed.contains(out.replace("<dir>", QFile::encodeName(qvt.dir.path()))), printed.constData());
        QVERIFY2(!printed.contains("using password: NO") && !printed.contains("damaged"), printed.constData());
    }

    // qvt --notify-test sends one message to each webhook and says what each answered; only
    // every one answering 2xx is success.
    void the_notification_test_data()
    {
        QTest::addColumn<QByteArray>("notify"); // "<sink>": the sink's address, "<closed>": a port nothing holds
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArrayList>("out");
        QTest::addColumn<int>("received");
        QTest::newRow("taken") << QByteArray("url=<sink>\r\nformat=json\r\n") << 0
                               << QByteArrayList{"ок: url (127.0.0.1:<port>): ответ 204\n",
                                                 "Проверка уведомлений: все адреса приняли сообщение\n"}
                               << 1;
        QTest::newRow("the admin's webhook refused")
            << QByteArray("url=<sink>\r\nadmin_url=http://127.0.0.1:<closed>/hook\r\n") << 1
            << QByteArrayList{"ок: url (127.0.0.1:<port>): ответ 204\n",
                              "ОШИБКА: admin_url (127.0.0.1:<closed>): нет ответа: ",
                              "Проверка уведомлений: не приняли адресов: 1\n"}
            << 1;
        QTest::newRow("no notifications set") << QByteArray() << 1
                                              << QByteArrayList{"ОШИБКА: уведомления не настроены: url раздела "
                                                                "[notify] файла main.ini пуст\n"}
                                              << 0;
    }
    void the_notification_test()
    {
        QFETCH(QByteArray, notify);
        QFETCH(int, exit_code);
        QFETCH(QByteArrayList, out);
        QFETCH(int, received);
        WebhookSink sink(WebhookSink::Mode::Normal);
        const QByteArray closed = QByteArray::number(free_port());
        notify.replace("<sink>", sink.url().toEncoded()).replace("<closed>", closed);
        Program qvt("host=localhost\r\nuser=root\r\n", notify.isEmpty() ? QByteArray() : "[notify]\r\n" + notify);
        qvt.start({"--notify-test"}, true);
        // The sink answers on this thread: the event loop runs while the program waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(qvt.process.state() == QProcess::NotRunning, 30000);
        const QByteArray printed = qvt.process.readAllStandardOutput();
        QVERIFY2(qvt.process.exitCode() == exit_code, printed.constData());
        for (QByteArray part : out) {
            part.replace("<port>", QByteArray::number(sink.port())).replace("<closed>", closed);
            QVERIFY2(printed.contains(part), printed.constData());
        }
        QCOMPARE(sink.received().size(), received);
        if (received > 0)
            QVERIFY2(sink.received().first().body.contains("\"event\":\"test\"") ||
                         sink.received().first().body.contains("qvt --notify-test"),
                     sink.received().first().body.constData());
    }

    // qvt --recount sums every pilot again from the flights and says how many changed; a
    // database it cannot reach is said on standard error with exit code 1.
    void the_recount_data()
    {
        QTest::addColumn<QByteArray>("connection");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("one pilot's totals wrong")
            << QByteArray("host=localhost\r\nuser=root\r\n") << 0
            << QByteArray("Итоги пилотов пересчитаны: изменилось пилотов: 1\n") << QByteArray();
        QTest::newRow("wrong password") << QByteArray("host=localhost\r\nuser=qvt_nobody\r\npassword=x\r\n") << 1
                                        << QByteArray()
                                        << QByteArray("Итоги пилотов не пересчитаны: Ошибка соединения с базой данных "
                                                      "qvt_nobody@localhost");
    }
    void the_recount()
    {
        QFETCH(QByteArray, connection);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const std::unique_ptr<Connection> db = emptied_shared_db();
        db->execute("INSERT INTO history (id, `date`, name, aircraft, time_in, time_out, time_sum) VALUES (0, "
                    "'2026-12-15', 'Sokol', 'Yak-9', '10:00:00', '10:05:00', "
                    "'00:05:00');");
        Program qvt(connection);
        qvt.start({"--recount"}, true);
        QVERIFY(qvt.process.waitForFinished(20000));
        QCOMPARE(qvt.process.exitCode(), exit_code);
        const QByteArray printed = qvt.process.readAllStandardOutput();
        const QByteArray errors = qvt.process.readAllStandardError();
        QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed == out, printed.constData());
        QVERIFY2(err.isEmpty() ? errors.isEmpty() : errors.contains(err), errors.constData());
        QCOMPARE(table_rows(*db, "SELECT name, flights, seconds FROM pilot_totals"),
                 exit_code == 0 ? QList<QByteArray>{"Sokol|1|300"} : QList<QByteArray>{});
    }

    // Every main.ini the README shows, and the sample installed beside it, passes the check:
    // the documentation cannot name a key or a value the program does not read.
    void the_documented_settings_pass_the_check_data()
    {
        QTest::addColumn<QByteArray>("ini");
        const QString source = QFileInfo(schema_path()).absolutePath() + "/..";
        QFile readme(source + "/README.md");
        QVERIFY(readme.open(QIODevice::ReadOnly));
        QByteArray block;
        int examples = 0;
        const auto take = [&] {
            // An example of main.ini is a block whose first line but comments is a section.
            qsizetype first = 0;
            while (block.mid(first).startsWith(';'))
                first = block.indexOf('\n', first) + 1;
            if (block.mid(first).startsWith('['))
                QTest::addRow("README example %d", ++examples) << block;
            block.clear();
        };
        for (const QByteArray &line : readme.readAll().split('\n')) {
            if (line.startsWith("    "))
                block += line.mid(4) + "\r\n";
            else if (!line.trimmed().isEmpty())
                take();
        }
        take();
        QVERIFY(examples >= 2);
        QTest::newRow("main.ini.example") << file_bytes(source + "/main.ini.example");
        QTest::newRow("the package's main.ini") << file_bytes(source + "/package/main.ini");
    }
    void the_documented_settings_pass_the_check()
    {
        QFETCH(QByteArray, ini);
        Program qvt("");
        QFile file(qvt.dir.filePath("main.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ini);
        file.close();
        qvt.start({"--check-config"}, true);
        QVERIFY(qvt.process.waitForFinished(20000));
        const QByteArray printed = qvt.process.readAllStandardOutput();
        QVERIFY2(!printed.contains("main.ini, строка") && !printed.contains("Файл настроек"), printed.constData());
        QVERIFY2(printed.contains("Проверка"), printed.constData());
        if (QByteArray(QTest::currentDataTag()).startsWith("README"))
            return;
        const IniFile sample(qvt.dir.filePath("main.ini"));
        for (const SettingDef &def : setting_table)
            QVERIFY2(sample.line_number(def.section, def.key) > 0, def.key); // every key is shown
    }

    // The sample beside the executable and the package's conffile explain the keys each for its
    // own reader, but a key added to one or a default changed in one must not be missed in the
    // other.
    void the_two_samples_hold_the_same_values()
    {
        const QString source = QFileInfo(schema_path()).absolutePath() + "/..";
        const auto values = [](const QString &path) {
            QList<QByteArray> found;
            for (const IniFile::Line &line : IniFile(path).lines())
                if (line.kind == IniFile::Line::Kind::Key)
                    found << line.section + "/" + line.key + "=" + line.value;
            return found;
        };
        const QList<QByteArray> example = values(source + "/main.ini.example");
        QVERIFY(example.size() >= int(std::size(setting_table)));
        QCOMPARE(values(source + "/package/main.ini"), example);
    }

    // A whole headless run with no display: start-up against a real server, a session over TCP
    // with a text that is not an integer in it, and SIGTERM. Every log line is on standard
    // output as it happens, in UTF-8, and in QVT_last.log at the end.
    void a_headless_session()
    {
        Connection probe(shared_db_settings());
        reset_tables(probe);
        Program qvt("host=localhost\r\nuser=root\r\n", "[other]\r\nuse_history=1\r\n");
        qvt.start({"--headless"}, true);
        QVERIFY(qvt.process.waitForStarted());
        QByteArray out;
        const auto printed = [&](const char *utf8) {
            return QTest::qWaitFor(
                [&] {
                    out += qvt.process.readAllStandardOutput();
                    return out.contains(utf8);
                },
                20000);
        };
        QVERIFY2(printed("Ожидание сервера skyvex..."), out.constData());
        auto game = qvt.connect_game();
        QVERIFY(game);
        for (const QByteArray &text :
             {to_cp1251(u"Иван 1 La-7 1"_s), QByteArray("Bad 1 Spit x"), QByteArray("Good 2 Spit 1")}) {
            game->write(text);
            QVERIFY(game->waitForBytesWritten(5000));
            QVERIFY(printed(text == "Bad 1 Spit x" ? "is not a valid integer value" : " зашел за "));
            out.clear();
        }
        QTRY_COMPARE(table_rows(probe, "SELECT name FROM online ORDER BY name"),
                     (QList<QByteArray>{"Good", to_cp1251(u"Иван"_s)}));
        QCOMPARE(table_rows(probe, "SELECT COUNT(*) FROM history"), QList<QByteArray>{"2"});

        QVERIFY(qvt.stop(SIGTERM));
        QCOMPARE(qvt.process.exitCode(), 0);
        QCOMPARE(qvt.process.readAllStandardError(), QByteArray("'x' is not a valid integer value.\n"));
        const QStringList logged = texts_of(qvt.saved_log(), "\r\n");
        QCOMPARE(logged,
                 (QStringList{u"Запуск qvt "_s + SKYVEX_VERSION + u"; настройки: "_s + qvt.dir.filePath("main.ini"),
                              u"Налет сохраняется в базе (use_history=1): таблица history пополняется"_s,
                              u"Сервер-сокет слушает порт "_s + QString::number(qvt.port) +
                                  u" на всех адресах; подключаться могут: 127.0.0.0/8, ::1"_s,
                              u"Mysql соединение ... успешно"_s, u"Ожидание сервера skyvex..."_s,
                              u"Страница статистики выключена (port раздела [web] файла main.ini пуст или 0)"_s,
                              u"Соединение с сервером localhost успешно установлено, начало передачи данных..."_s,
                              u"Иван зашел за red на La-7"_s, "'x' is not a valid integer value.",
                              u"Good зашел за blue на Spit"_s, u"Остановка программы: сигнал SIGTERM"_s}));
        QVERIFY(probe.select("SELECT * FROM online").empty());
        QCOMPARE(table_rows(probe, "SELECT COUNT(*) FROM history WHERE time_out='00:00:00'"), QList<QByteArray>{"0"});
    }

    // A control byte from the feed reaches standard output and standard error as \xNN: each
    // message stays one line for a terminal or a service's journal.
    void control_bytes_reach_the_outputs_escaped()
    {
        Program qvt("host=127.0.0.2\r\n", "[other]\r\nsave_log=0\r\n");
        qvt.start({"--headless"}, true);
        QVERIFY(qvt.process.waitForStarted());
        auto game = qvt.connect_game();
        QVERIFY(game);
        QByteArray out, err;
        const auto printed = [&](const QByteArray &line) {
            return QTest::qWaitFor(
                [&] {
                    out += qvt.process.readAllStandardOutput();
                    err += qvt.process.readAllStandardError();
                    return out.contains(line);
                },
                20000);
        };
        game->write(to_cp1251(u"Ив\x01ан 1 La-7 1"_s));
        QVERIFY(game->waitForBytesWritten(5000));
        QVERIFY2(printed("Ив\\x01ан зашел за red на La-7\n"), out.constData());
        game->write("Bad 1 Spit \x07");
        QVERIFY(game->waitForBytesWritten(5000));
        QVERIFY2(printed("'\\x07' is not a valid integer value.\n"), out.constData());
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         err += qvt.process.readAllStandardError();
                         return err.contains("'\\x07' is not a valid integer value.\n");
                     },
                     20000),
                 err.constData());
        QVERIFY(!out.contains('\x01') && !out.contains('\x07') && !err.contains('\x07'));
        QVERIFY(qvt.stop(SIGTERM));
    }

    // A service's log is all its operator has: each run says which program it is, where its
    // settings are, whether flights are kept, where the feed and the page listen, and what
    // stopped it; the next start says how the run before ended.
    void the_log_tells_how_each_run_began_and_ended_data()
    {
        QTest::addColumn<bool>("config"); // main.ini named by --config, else beside the executable
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<int>("signal_number");
        QTest::addColumn<QStringList>("said"); // "<web>": the page's port
        QTest::newRow("beside the executable, no page, no flights, SIGTERM")
            << false << QByteArray() << int(SIGTERM)
            << QStringList{u"Налет не сохраняется (use_history=0): таблица history не пополняется, итоги "
                           "пилотов на странице статистики не растут"_s,
                           u"Страница статистики выключена (port раздела [web] файла main.ini пуст или 0)"_s,
                           u"Остановка программы: сигнал SIGTERM"_s};
        QTest::newRow("--config, a page, flights kept, SIGINT")
            << true << QByteArray("[other]\r\nuse_history=1\r\n[web]\r\nport=<web>\r\n") << int(SIGINT)
            << QStringList{u"Налет сохраняется в базе (use_history=1): таблица history пополняется"_s,
                           u"Страница статистики: http://127.0.0.1:<web>/"_s, u"Остановка программы: сигнал SIGINT"_s};
    }
    void the_log_tells_how_each_run_began_and_ended()
    {
        QFETCH(bool, config);
        QFETCH(QByteArray, rest);
        QFETCH(int, signal_number);
        QFETCH(QStringList, said);
        const QByteArray web_port = QByteArray::number(free_port());
        Program qvt("host=127.0.0.2\r\n", rest.replace("<web>", web_port));
        QString ini = qvt.dir.filePath("main.ini");
        QStringList arguments{"--headless"};
        if (config) {
            const QString given = qvt.dir.filePath("given.ini");
            QVERIFY(QFile::rename(ini, given));
            ini = given;
            arguments << "--config" << given;
        }
        const QString first = u"Запуск qvt "_s + SKYVEX_VERSION + u"; настройки: "_s + ini;
        const QString listening = u"Сервер-сокет слушает порт "_s + QString::number(qvt.port) +
                                  u" на всех адресах; подключаться могут: 127.0.0.0/8, ::1"_s;
        const auto run = [&](int stop_with) {
            qvt.start(arguments, true);
            const bool up = qvt.connect_game() != nullptr;
            return up && qvt.stop(stop_with) && qvt.process.exitCode() == 0;
        };
        QVERIFY(run(signal_number));
        QStringList texts = texts_of(qvt.saved_log(), "\r\n");
        for (QString &text : texts)
            if (text.startsWith(u"Ошибка соединения с базой данных "_s))
                text = "(the database's failure)";
        QStringList expected{first, said[0], listening, "(the database's failure)"};
        for (QString line : said.mid(1))
            expected << line.replace("<web>", QLatin1String(web_port));
        QCOMPARE(texts.mid(0, expected.size()), expected);

        // The clean stop is told apart from a crash.
        QVERIFY(run(SIGTERM));
        texts = texts_of(qvt.saved_log(), "\r\n");
        QVERIFY2(texts.size() > 3 && texts[3].startsWith(u"Прошлый запуск программы остановлен штатно, "_s) &&
                     texts[3].endsWith(" UTC"),
                 qPrintable(texts.join('\n')));
    }

    // Started with few descriptors, the program does not let a flood of idle connections
    // use them up: it keeps running, and once the flood is gone the game server is served.
    void a_flood_of_idle_connections_leaves_room_for_the_game_server()
    {
        Program qvt("host=127.0.0.2\r\n", "[other]\r\nsave_log=0\r\n");
        qvt.process.setChildProcessModifier([] {
            const rlimit few{64, 64};
            ::setrlimit(RLIMIT_NOFILE, &few);
        });
        qvt.start({"--headless"}, true);
        QVERIFY(qvt.process.waitForStarted());
        auto first = qvt.connect_game();
        QVERIFY(first);
        first.reset();
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = 0; i < 300; ++i) {
            flood.push_back(std::make_unique<QTcpSocket>());
            flood.back()->connectToHost(QHostAddress::LocalHost, qvt.port);
        }
        // The flood's lines: the first game server's end, the cap (4 at this descriptor limit)
        // filled with idle connections, and a refusal of the rest. A program that spins or dies
        // on a full descriptor table does so while it takes them.
        QByteArray out;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         out += qvt.process.readAllStandardOutput();
                         return out.contains("Соединение прервано") && out.contains("Отклонено соединение") &&
                                out.count("начало передачи данных") >= 1 + 4;
                     },
                     20000),
                 out.constData());
        QCOMPARE(qvt.process.state(), QProcess::Running);
        flood.clear();
        // The program learns of the flood's end as it reads each close; a game server that
        // comes before the last one is read may still find the cap full and is closed, and
        // does what game servers do: connects again.
        bool served = false;
        for (int attempt = 0; attempt < 10 && !served; ++attempt) {
            auto game = qvt.connect_game();
            QVERIFY(game);
            game->write("Sokol 1 Yak-9 1");
            QVERIFY(game->waitForBytesWritten(5000));
            served = QTest::qWaitFor(
                [&] {
                    out += qvt.process.readAllStandardOutput();
                    return out.contains("Sokol зашел за red на Yak-9");
                },
                2000);
        }
        QVERIFY2(served, out.right(600).constData());
        QVERIFY(qvt.stop(SIGTERM));
        QCOMPARE(qvt.process.exitCode(), 0);
        // A refusal per address a minute, not one per connection.
        QVERIFY2(out.count("Отклонено соединение") <= 2, out.constData());
    }

    // Events held while the database is away are in the journal as they come: a kill -9 loses
    // none of their flights, and the next start writes them.
    void a_kill_during_an_outage_loses_no_flight()
    {
        PrivateServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        server.stop();
        Program qvt("host=localhost\r\nuser=root\r\n", "[other]\r\nuse_history=1\r\n");
        qvt.socket = server.socket_path();
        qvt.start({"--headless"}, true);
        QVERIFY(qvt.process.waitForStarted());
        auto game = qvt.connect_game();
        QVERIFY(game);
        game->write("Sokol 1 Yak-9 1");
        QVERIFY(game->waitForBytesWritten(5000));
        const QString journal = qvt.dir.filePath("QVT_journal.txt");
        QVERIFY(QTest::qWaitFor([&] { return file_bytes(journal).contains("\tSokol\tYak-9\t1\t0\t1\n"); }, 20000));
        ::kill(pid_t(qvt.process.processId()), SIGKILL);
        QVERIFY(qvt.process.waitForFinished(20000));

        QVERIFY(server.start());
        qvt.start({"--headless"}, true);
        QByteArray out;
        const QByteArray closed = QString::fromUtf8("Полеты, оставшиеся открытыми после прошлого запуска").toUtf8();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         out += qvt.process.readAllStandardOutput();
                         return out.contains(closed);
                     },
                     20000),
                 out.constData());
        // The start's own close of what the run before left, the connection, then the join's close
        // and open.
        QVERIFY(out.contains(QString::fromUtf8("Журнал полетов с прошлого запуска: записей: 4").toUtf8()));
        QVERIFY(qvt.stop(SIGTERM));
        QVERIFY(!QFile::exists(journal));
    }

    // kill -9 right after joins, then the same pilots join again: the next start ends the
    // flights the killed run saw by its last note of being alive (these, seconds long, are then
    // pruned), no pilot ever holds two open flights, and the shutdown leaves none open.
    void a_kill_after_joins_leaves_no_flight_open_or_doubled()
    {
        PrivateServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        QVERIFY(bring_schema_up_to_date(server.settings()).current);
        Connection probe(server.settings());
        Program qvt("host=localhost\r\nuser=root\r\n", "[other]\r\nuse_history=1\r\n");
        qvt.socket = server.socket_path();
        const QList<QByteArray> both{"Orel", "Sokol"};
        const char *open = "SELECT name FROM history WHERE time_out = '00:00:00' ORDER BY name";

        qvt.start({"--headless"}, true);
        QVERIFY(qvt.process.waitForStarted());
        auto game = qvt.connect_game();
        QVERIFY(game);
        game->write("Sokol 1 Yak-9 1");
        game->write("Orel 2 La-5 1");
        QVERIFY(game->waitForBytesWritten(5000));
        QTRY_COMPARE_WITH_TIMEOUT(table_rows(probe, open), both, 20000);
        const std::string killed_last = table_rows(probe, "SELECT MAX(id) FROM history").value(0).toStdString();
        ::kill(pid_t(qvt.process.processId()), SIGKILL);
        QVERIFY(qvt.process.waitForFinished(20000));

        qvt.start({"--headless"}, true);
        QVERIFY(qvt.process.waitForStarted());
        game = qvt.connect_game();
        QVERIFY(game);
        game->write("Sokol 1 Yak-9 1");
        game->write("Orel 2 La-5 1");
        QVERIFY(game->waitForBytesWritten(5000));
        const std::string rejoined =
            "SELECT name FROM history WHERE time_out = '00:00:00' AND id > " + killed_last + " ORDER BY name";
        QTRY_COMPARE_WITH_TIMEOUT(table_rows(probe, rejoined), both, 20000);
        QCOMPARE(table_rows(probe, open), both);
        QCOMPARE(table_rows(probe, "SELECT id FROM history WHERE id <= " + killed_last), QList<QByteArray>{});
        const QByteArray closed =
            QString::fromUtf8("Полеты, оставшиеся открытыми после прошлого запуска, закрыты временем последней "
                              "работы программы (")
                .toUtf8();
        QByteArray out;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         out += qvt.process.readAllStandardOutput();
                         return out.contains(closed);
                     },
                     20000),
                 out.constData());
        // Why they were open, told before the database is reached.
        const qsizetype crash = out.indexOf(QString::fromUtf8("Прошлый запуск программы завершился без штатной "
                                                              "остановки (последняя отметка работы ")
                                                .toUtf8());
        QVERIFY2(crash >= 0 && crash < out.indexOf(QString::fromUtf8("Mysql соединение").toUtf8()), out.constData());
        QVERIFY(qvt.stop(SIGTERM));
        QCOMPARE(table_rows(probe, open), QList<QByteArray>{});
    }

    void headless_lines_reach_standard_output_as_they_are_logged()
    {
        Program qvt("host=127.0.0.2\r\n");
        qvt.start({"--headless"}, true);
        QVERIFY(qvt.process.waitForStarted());
        auto game = qvt.connect_game();
        QVERIFY(game);
        game->write(to_cp1251(u"Пётр 0 \x01Yak 1"_s));
        QVERIFY(game->waitForBytesWritten(5000));
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += qvt.process.readAllStandardOutput();
                return out.contains("Yak");
            },
            20000));
        QVERIFY2(out.contains(QString::fromUtf8("Пётр зашел за spectator на \\x01Yak\n").toUtf8()), out.constData());
        QVERIFY(qvt.stop(SIGTERM));
        const QList<QByteArray> lines = out.split('\n');
        for (const QByteArray &line : lines.first(lines.size() - 1))
            QVERIFY2(line.size() > 10 && line[2] == ':' && line[8] == '.', line.constData());
    }
};

QTEST_GUILESS_MAIN(TestQvtProcess)
#include "test_qvt_process.moc"
