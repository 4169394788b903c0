// The real executable, run as a person or a service manager would: settings beside it, the
// log in its current folder, SIGTERM or SIGINT to stop it while a game server is connected,
// and --headless on a machine with no display at all.
#include "db/schema_check.h"
#include "settings/ini_file.h"
#include "settings/settings.h"
#include "tests/support/http_client.h"
#include "tests/support/test_common.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

using namespace qvt;

namespace {

// The log's lines without their stamps.
QList<QByteArray> texts_of(const QByteArray &log, const char *line_end)
{
    QList<QByteArray> texts;
    for (const QByteArray &line : log.split('\n'))
        if (!line.isEmpty())
            texts << line.mid(10).chopped(qsizetype(std::strlen(line_end)) - 1);
    return texts;
}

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
    QString socket = shared_db_socket(); // where "localhost" finds its database
    // headless: no display of any kind; otherwise the offscreen platform.
    void start(const QStringList &arguments, bool headless)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        // The client library's own setting: where "localhost" is found.
        env.insert("MYSQL_UNIX_PORT", socket);
        if (headless) {
            for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                env.remove(name);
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
    QByteArray saved_log() { return file_bytes(dir.filePath("QVT_last.log")); }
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
        QList<QByteArray> texts = texts_of(qvt.saved_log(), "\r\n");
        QVERIFY(!texts.isEmpty());
        QVERIFY2(
            texts[0].startsWith(ru("Ошибка соединения с базой данных root@127.0.0.2:3306, база skyvex: SQL Error: ")),
            texts[0].constData());
        texts[0] = "(the database's failure)";
        QCOMPARE(texts, (QList<QByteArray>{
                            "(the database's failure)",
                            ru("Страница статистики: http://127.0.0.1:") + QByteArray::number(web_port) + "/",
                            ru("Соединение с сервером localhost успешно установлено, начало передачи данных..."),
                            ru("Sokol зашел за red на Yak-9"),
                            // the join waited for a database that never came; the start's close
                            // of what the run before left waits in the journal for the next start
                            ru("При выходе не записано в базу событий: 2; записей журнала сохранено: 2, в ") +
                                QFile::encodeName(qvt.dir.filePath("QVT_journal.txt"))}));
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
        qvt.start({}, false);
        QVERIFY(qvt.process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(catches(qvt.process.processId(), SIGTERM), 20000);
        // Nothing outside the program shows the box: the offscreen platform draws it nowhere, and
        // the start-up stopped before the listener opened. A second gives the event loop time to
        // open it; a signal that came sooner would have to end the program all the same, so a
        // slow machine makes this test weaker, never wrong.
        QTest::qWait(1000);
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
        QTest::newRow("--config naming no file")
            << QStringList{"--headless", "--config", "no-such.ini"} << 1 << QByteArray()
            << QByteArray("qvt: the settings file no-such.ini cannot be read: No such file or directory");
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
    void start_up_failures_end_the_headless_program_data()
    {
        QTest::addColumn<QByteArray>("connection"); // lines of [connection] before the feed port's
        QTest::addColumn<bool>("headless");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("err"); // "<port>": the feed port
        QTest::newRow("feed port taken") << QByteArray("<squat>") << true << 1
                                         << QByteArray(
                                                "qvt: Ошибка запуска сервер-сокета на порту <port> (все адреса): "
                                                "Address already in use\n");
        QTest::newRow("feed port out of range")
            << QByteArray("port=99999\r\n") << true << 78
            << QByteArray("qvt: Ошибка запуска сервер-сокета: порт 99999 вне диапазона 0-65535 (port раздела "
                          "[connection] файла main.ini)\n");
        QTest::newRow("feed port not an integer")
            << QByteArray("port=77x7\r\n") << true << 78 << QByteArray("'77x7' is not a valid integer value");
        QTest::newRow("tls unreadable") << QByteArray("tls=maybe\r\n") << true << 78
                                        << QByteArray("tls: значение «maybe» не читается (нужно 1 или 0, yes или no); "
                                                      "соединение с базой данных не открывается\n");
        QTest::newRow("tls_ca unreadable") << QByteArray("tls=1\r\ntls_ca=/nonexistent/ca.pem\r\n") << true << 78
                                           << QByteArray("tls_ca: файл «/nonexistent/ca.pem» не читается; соединение с "
                                                         "базой данных не открывается\n");
        QTest::newRow("allow unreadable")
            << QByteArray("allow=10.0.0.300\r\n") << true << 78
            << QByteArray("qvt: Ошибка в списке allow раздела [connection] файла main.ini: "
                          "10.0.0.300; сервер-сокет не открывается\n");
        QTest::newRow("main.ini unreadable")
            << QByteArray("<folder>") << true << 78 << QByteArray("main.ini не читается: ");
        QTest::newRow("window without a display")
            << QByteArray() << false << 2
            << QByteArray("qvt: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set); run 'qvt "
                          "--headless' on a machine without one\n");
    }
    void start_up_failures_end_the_headless_program()
    {
        QFETCH(QByteArray, connection);
        QFETCH(bool, headless);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, err);
        Program qvt(connection.startsWith('<') ? QByteArray("host=127.0.0.2\r\n") : "host=127.0.0.2\r\n" + connection);
        QTcpServer squatter;
        if (connection == "<squat>")
            QVERIFY(squatter.listen(QHostAddress::Any, qvt.port));
        if (connection == "<folder>") {
            QVERIFY(QFile::remove(qvt.dir.filePath("main.ini")));
            QVERIFY(QDir(qvt.dir.path()).mkdir("main.ini"));
        }
        qvt.start(headless ? QStringList{"--headless"} : QStringList{}, true);
        QVERIFY(qvt.process.waitForFinished(20000));
        QCOMPARE(qvt.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(qvt.process.exitCode(), exit_code);
        const QByteArray errors = qvt.process.readAllStandardError();
        err.replace("<port>", QByteArray::number(qvt.port));
        QVERIFY2(errors.contains(err), errors.constData());
    }

    // qvt --check-config tries what the start-up would meet and changes nothing.
    void the_configuration_check_data()
    {
        QTest::addColumn<QByteArray>("connection"); // "<squat>": the feed port taken
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArrayList>("out"); // each somewhere in standard output
        QTest::newRow("all well") << QByteArray("host=localhost\r\nuser=root\r\n") << 0
                                  << QByteArrayList{
                                         "ок: база данных root@localhost (сокет клиентской библиотеки), база "
                                         "skyvex: вход выполнен, сервер ",
                                         ", кодировка сеанса cp1251\n", "ок: таблицы и ключи базы на месте\n",
                                         "для сервера игры свободен\n", "main.ini: все в порядке\n"};
        QTest::newRow("wrong password")
            << QByteArray("host=localhost\r\nuser=qvt_nobody\r\npassword=x\r\n") << 1
            << QByteArrayList{"ОШИБКА: Ошибка соединения с базой данных qvt_nobody@localhost (сокет клиентской "
                              "библиотеки), база skyvex: SQL Error: Access denied for user 'qvt_nobody'@'localhost'",
                              "main.ini: найдено проблем: 1\n"};
        QTest::newRow("a key missing")
            << QByteArray("host=localhost\r\nuser=root\r\ndatabase=skyvex_check\r\n") << 1
            << QByteArrayList{"ОШИБКА: в базе не хватает таблиц или ключей (их добавит запуск программы, если у "
                              "пользователя есть права): ALTER TABLE `skyvex_check`.history ADD COLUMN side TINYINT "
                              "UNSIGNED NULL DEFAULT NULL, ADD COLUMN run_id INT UNSIGNED NULL DEFAULT NULL, DROP KEY "
                              "name, ADD KEY name (name, time_out, time_sum, `date`, time_in), ADD KEY runs (run_id), "
                              "ADD KEY day (`date`, time_in, "
                              "time_out, time_sum, name, aircraft), ADD KEY flights (name, `date`, time_in, id, "
                              "time_out, time_sum, aircraft);\n"};
        QTest::newRow("feed port taken") << QByteArray("<squat>") << 1
                                         << QByteArrayList{"для сервера игры не открывается: Address already in use\n"};
        QTest::newRow("a typo") << QByteArray("host=localhost\r\nuser=root\r\nhots=x\r\n") << 1
                                << QByteArrayList{"строка 4: [connection] hots: неизвестный ключ, не читается; может "
                                                  "быть, host?\n"};
    }
    void the_configuration_check()
    {
        QFETCH(QByteArray, connection);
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
        const auto history_keys = [&] {
            return table_rows(root, "SELECT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                                    "'skyvex_check' ORDER BY 1");
        };
        const QList<QByteArray> keys_before = history_keys();
        Program qvt(connection == "<squat>" ? QByteArray("host=localhost\r\nuser=root\r\n") : connection);
        QTcpServer squatter;
        if (connection == "<squat>")
            QVERIFY(squatter.listen(QHostAddress::Any, qvt.port));
        const QByteArray ini = file_bytes(qvt.dir.filePath("main.ini"));
        qvt.start({"--check-config"}, true);
        QVERIFY(qvt.process.waitForFinished(20000));
        const QByteArray printed = qvt.process.readAllStandardOutput();
        QCOMPARE(qvt.process.exitCode(), exit_code);
        for (const QByteArray &part : out)
            QVERIFY2(printed.contains(part), printed.constData());
        // Nothing written: the file, the folder, the tables.
        QCOMPARE(file_bytes(qvt.dir.filePath("main.ini")), ini);
        QCOMPARE(QDir(qvt.dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), (QStringList{"main.ini", "qvt"}));
        QCOMPARE(history_keys(), keys_before);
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
        for (const QByteArray &text : {ru("Иван 1 La-7 1"), QByteArray("Bad 1 Spit x"), QByteArray("Good 2 Spit 1")}) {
            game->write(text);
            QVERIFY(game->waitForBytesWritten(5000));
            QVERIFY(printed(text == "Bad 1 Spit x" ? "is not a valid integer value" : " зашел за "));
            out.clear();
        }
        QTRY_COMPARE(table_rows(probe, "SELECT name FROM online ORDER BY name"),
                     (QList<QByteArray>{"Good", ru("Иван")}));
        QCOMPARE(table_rows(probe, "SELECT COUNT(*) FROM history"), QList<QByteArray>{"2"});

        QVERIFY(qvt.stop(SIGTERM));
        QCOMPARE(qvt.process.exitCode(), 0);
        QCOMPARE(qvt.process.readAllStandardError(), QByteArray("'x' is not a valid integer value.\n"));
        const QList<QByteArray> logged = texts_of(qvt.saved_log(), "\r\n");
        QCOMPARE(logged, (QList<QByteArray>{
                             ru("Mysql соединение ... успешно"), ru("Ожидание сервера skyvex..."),
                             ru("Соединение с сервером localhost успешно установлено, начало передачи данных..."),
                             ru("Иван зашел за red на La-7"), "'x' is not a valid integer value.",
                             ru("Good зашел за blue на Spit")}));
        QVERIFY(probe.select("SELECT * FROM online").empty());
        QCOMPARE(table_rows(probe, "SELECT COUNT(*) FROM history WHERE time_out='00:00:00'"), QList<QByteArray>{"0"});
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
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += qvt.process.readAllStandardOutput();
                return out.contains("Отклонено соединение");
            },
            20000));
        // Nothing tells when the program is through the flood: what it cannot take waits unseen
        // in the kernel's queue. Half a second gives one that spins or dies on a full descriptor
        // table time to do so.
        QTest::qWait(500);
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
        const QByteArray closed =
            QString::fromUtf8("Полеты, оставшиеся открытыми после аварийного завершения").toUtf8();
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
            QString::fromUtf8("Полеты, оставшиеся открытыми после аварийного завершения, закрыты временем последней "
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
        game->write(ru("Пётр 0 \x01Yak 1"));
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
