// The program as a service runs it: main.ini named by --config in a folder of its own, the
// program's own files in the state folder it runs in, and the password sealed from standard
// input by qvt --seal-password, never shown, and good for logging in.
#include "settings/password_box.h"
#include "settings/settings.h"
#include "tests/support/test_common.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

// main.ini in etc/, the state folder state/, as the package lays them out.
struct ServiceFolders {
    // Removed with everything in it when the object goes out of scope, so each test row starts
    // from empty folders and leaves nothing behind.
    QTemporaryDir dir;
    quint16 port = free_port();

    explicit ServiceFolders(const QByteArray &ini)
    {
        QDir(dir.path()).mkpath("etc");
        QDir(dir.path()).mkpath("state");
        // A null array means no main.ini at all. The folder etc/ is made either way, so a test can
        // write the file there later. A non-null but empty array would create an empty file
        // instead.
        if (!ini.isNull()) {
            QFile file(ini_path());
            file.open(QIODevice::WriteOnly);
            file.write(ini);
        }
    }
    QString ini_path() const { return dir.filePath("etc/main.ini"); }
    // Without a name this is the path of the state folder itself, which start() uses as the
    // working directory.
    QString state(const QString &name = {}) const { return dir.filePath("state/" + name); }

    // Returns as soon as the process is launched; the caller waits for it, writes to it and checks
    // how it ended. Files the program opens by a relative name land in state/, because that is its
    // working directory.
    void start(QProcess &process, const QStringList &arguments) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.filePath("config")); // where a key without --config would go
        // The MySQL client library takes its default socket from this variable, so host=localhost
        // in a test's main.ini reaches the shared test server and not one installed on the
        // machine.
        env.insert("MYSQL_UNIX_PORT", shared_db_socket());
        // A service has no display. Without these variables the run cannot lean on the desktop
        // session of whoever starts the tests.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(state());
        process.start(QStringLiteral(QVT_EXECUTABLE), arguments);
    }
    // qvt --seal-password (or `option`) --config etc/main.ini with `input` on its standard input.
    int seal(const QByteArray &input, QByteArray *out, QByteArray *err, const QString &option = "--seal-password") const
    {
        // seal() gives the exit code, or -1 when the process did not start or did not end within
        // 20 seconds. In that case out and err stay as they were, and QProcess kills a process
        // still running when it is destroyed here.
        QProcess process;
        start(process, {option, "--config", ini_path()});
        process.write(input);
        // The program sees the end of its input once the written bytes are through. The rows
        // "nothing" and "no line end" depend on this: without it a reader waiting for a line end
        // would wait until the timeout.
        process.closeWriteChannel();
        if (!process.waitForFinished(20000))
            return -1;
        *out = process.readAllStandardOutput();
        *err = process.readAllStandardError();
        return process.exitCode();
    }
};

// Split at the line feed this gives ten pieces, the last one empty. Index 4 is the password line
// to be replaced and index 8 the second copy in the repeated section; with that copy gone
// sealing() expects nine pieces. The CR LF ends and the comment that mentions a password are there
// to be kept.
const QByteArray sample_ini = "; the service's settings\r\n"
                              "[connection]\r\n"
                              "host=localhost\r\n"
                              "; the password, sealed\r\n"
                              "password=old in clear\r\n"
                              "[other]\r\n"
                              "save_log=1\r\n"
                              "[connection]\r\n"
                              "password=a second copy in clear\r\n";

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name, which then runs once per row. Rows share no files: each run builds its
// own ServiceFolders, and the sealing itself is done by the real executable.
class TestSealPassword : public QObject {
    Q_OBJECT
private slots:
    void sealing_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("password"); // as sealed, Windows-1251; empty: refused
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("plain, LF") << QByteArray("Sekret-1\n") << QByteArray("Sekret-1") << QByteArray();
        // The typed bytes and the sealed ones differ: these nine characters take 17 bytes in UTF-8
        // (six letters of two bytes, the number sign of three, a space and a digit) and nine in
        // Windows-1251. The second line must not become part of the password.
        QTest::newRow("Russian, CR LF, more lines after it")
            << QString::fromUtf8("Пароль №2\r\nnot this one\n").toUtf8() << to_cp1251(u"Пароль №2"_s) << QByteArray();
        QTest::newRow("no line end") << QByteArray("x y") << QByteArray("x y") << QByteArray();
        // This row and "too long" stand on both sides of the limit, one character apart. The
        // letter p is one byte in both encodings, so counting bytes or characters gives the same
        // result.
        QTest::newRow("the longest") << QByteArray(PasswordBox::max_clear_length, 'p')
                                     << QByteArray(PasswordBox::max_clear_length, 'p') << QByteArray();
        QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray("no password on the first line");
        QTest::newRow("empty first line")
            << QByteArray("\nSekret\n") << QByteArray() << QByteArray("no password on the first line");
        // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so the line cannot be decoded at
        // all. The next row is valid UTF-8 whose characters have no place in Windows-1251, which
        // is a different refusal.
        QTest::newRow("not UTF-8") << QByteArray("Sek\xff\xfe\n") << QByteArray() << QByteArray("is not UTF-8");
        QTest::newRow("beyond Windows-1251")
            << QString::fromUtf8("Sek密码\n").toUtf8() << QByteArray() << QByteArray("Windows-1251");
        QTest::newRow("too long") << QByteArray(PasswordBox::max_clear_length + 1, 'p') << QByteArray()
                                  << QByteArray("longer than 1490 characters");
    }
    void sealing()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, error);
        ServiceFolders folders(sample_ini);
        QByteArray out, err;
        const int status = folders.seal(input, &out, &err);
        const QByteArray typed = input.split('\n').first().replace("\r", "");
        // Any byte array contains the empty one, so without this condition the rows with an empty
        // first line would fail the checks for a leaked password.
        if (!typed.isEmpty()) {
            QVERIFY2(!out.contains(typed) && !err.contains(typed), (out + err).constData());
            // An accepted password is looked for in its Windows-1251 form, the form that gets
            // sealed; a refused one has no such form in the table and is looked for as typed.
            QVERIFY(!file_bytes(folders.ini_path()).contains(password.isEmpty() ? typed : password));
        }
        if (password.isEmpty()) {
            QCOMPARE(status, 1);
            QVERIFY2(err.startsWith("qvt: the password was not sealed into " + QFile::encodeName(folders.ini_path())) &&
                         err.contains(error),
                     err.constData());
            // A refusal must leave main.ini the same to the byte, old password included, and must
            // not leave a new key behind in the state folder.
            QCOMPARE(file_bytes(folders.ini_path()), sample_ini);
            QVERIFY(!QFile::exists(folders.state("password.key")));
            return;
        }
        QCOMPARE(status, 0);
        QVERIFY2(out.contains("sealed into"), out.constData());
        // Every other line stays; the second copy in clear goes.
        const QList<QByteArray> lines = file_bytes(folders.ini_path()).split('\n');
        QCOMPARE(lines.size(), 9); // the last one after the last line end
        QCOMPARE(lines[3], QByteArray("; the password, sealed\r"));
        QVERIFY(lines[4].startsWith("password=sbox1:"));
        QCOMPARE(lines[6], QByteArray("save_log=1\r"));
        QCOMPARE(lines[7], QByteArray("[connection]\r"));
        // Sealed with the key in the state folder, which is the service's alone.
        QCOMPARE(QFileInfo(folders.state("password.key")).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        // XDG_CONFIG_HOME points at this folder, so its absence shows that with --config neither a
        // key nor anything else was put in the user's configuration.
        QVERIFY(!QFile::exists(folders.dir.filePath("config")));
        // mid(9) drops "password=", nine characters, and chopped(1) the carriage return left by
        // the split. A second PasswordBox, given nothing but the key file, has to recover the
        // password, so what was written to disk is enough by itself.
        QCOMPARE(PasswordBox(folders.state("password.key")).reveal(lines[4].mid(9).chopped(1)), password);
    }

    // Each option seals its own password and leaves the other one's line as it was; what the
    // program reads back is the password typed.
    void each_password_in_its_section_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("web");
        QTest::newRow("the database's") << "--seal-password" << false;
        QTest::newRow("the page's account") << "--seal-web-password" << true;
    }
    void each_password_in_its_section()
    {
        QFETCH(QString, option);
        QFETCH(bool, web);
        const QByteArray ini = "[connection]\r\nhost=localhost\r\npassword=db in clear\r\n"
                               "[web]\r\nuser=reader\r\npassword=web in clear\r\n";
        ServiceFolders folders(ini);
        QByteArray out, err;
        // The semicolon, which opens comment lines in main.ini, must come back as part of the
        // password and not cut it short.
        QCOMPARE(folders.seal(QString::fromUtf8("Пароль; 5\n").toUtf8(), &out, &err, option), 0);
        QVERIFY2(out.startsWith(web ? "qvt: the [web] password is sealed into" : "qvt: the password is sealed into"),
                 out.constData());
        const QByteArray sealed = file_bytes(folders.ini_path());
        QVERIFY(!sealed.contains(web ? "web in clear" : "db in clear"));
        // The line ends on both sides make this match a whole line, so the other section's
        // password must be neither changed nor joined to a neighbour.
        QVERIFY(sealed.contains(web ? "\r\npassword=db in clear\r\n" : "\r\npassword=web in clear\r\n"));
        const Settings read = read_settings(folders.ini_path(), PasswordBox(folders.state("password.key")));
        QCOMPARE(web ? read.web_password : read.password, to_cp1251(u"Пароль; 5"_s));
        // The password that was not sealed is still in clear in the file, and read_settings() has
        // to accept it beside the sealed one.
        QCOMPARE(web ? read.password : read.web_password, QByteArray(web ? "db in clear" : "web in clear"));
        QCOMPARE(read.web_password_problem, QString());
    }

    void what_cannot_be_sealed_into_is_left_alone_data()
    {
        QTest::addColumn<QByteArray>("ini"); // "<missing>": none
        QTest::addColumn<bool>("key_is_link");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("main.ini missing") << QByteArray("<missing>") << false << QByteArray("main.ini does not exist");
        // The section header and 2 MiB of semicolons put the file just above 2 MiB. It is
        // otherwise a plain comment, so its size is what the refusal is about.
        QTest::newRow("main.ini too large to read") << QByteArray("[connection]\r\n" + QByteArray(2 * 1024 * 1024, ';'))
                                                    << false << QByteArray("cannot be read");
        QTest::newRow("the key a link") << sample_ini << true << QByteArray("symbolic link");
    }
    void what_cannot_be_sealed_into_is_left_alone()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, key_is_link);
        QFETCH(QByteArray, error);
        // The marker becomes a null array, for which ServiceFolders writes no file.
        ServiceFolders folders(ini == "<missing>" ? QByteArray() : ini);
        // The link's target does not exist. A program that followed the link would create
        // elsewhere.key, which the last check of this test would find.
        if (key_is_link)
            QVERIFY(QFile::link(folders.dir.filePath("elsewhere.key"), folders.state("password.key")));
        QByteArray out, err;
        QCOMPARE(folders.seal("Sekret\n", &out, &err), 1);
        QVERIFY2(err.contains(error), err.constData());
        // For the row without main.ini this compares with the marker text itself, so it relies on
        // file_bytes() giving "<missing>" for a file that is not there.
        QCOMPARE(file_bytes(folders.ini_path()), ini);
        QVERIFY(!QFile::exists(folders.dir.filePath("elsewhere.key")));
    }

    // On a terminal the typed password is not echoed: the prompt comes once the echo is off.
    void a_terminal_does_not_echo_the_password()
    {
        ServiceFolders folders(sample_ini);
        // This is the master side, the one a terminal window would hold. O_NOCTTY keeps it from
        // becoming the test's controlling terminal, and the other side cannot be opened before
        // grantpt and unlockpt.
        const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
        // Declared before the process, so on an early return the process is destroyed first and
        // the terminal is closed after it.
        const auto close_terminal = qScopeGuard([&] { ::close(terminal); });
        QProcess process;
        process.setStandardInputFile(QString::fromLocal8Bit(::ptsname(terminal)));
        folders.start(process, {"--seal-password", "--config", folders.ini_path()});
        QByteArray err;
        // Typing has to wait for the prompt. Bytes written while the echo is still on would be
        // echoed by the terminal, and the test would fail for its own haste.
        QVERIFY(QTest::qWaitFor(
            [&] {
                err += process.readAllStandardError();
                return err.contains("password (not shown): ");
            },
            20000));
        QCOMPARE(::write(terminal, "Sekret-3\n", 9), ssize_t(9));
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        ::fcntl(terminal, F_SETFL, O_NONBLOCK);
        // The terminal no longer blocks, so a read with nothing to fetch returns -1 at once
        // instead of hanging; std::max turns that into a length of 0, an empty echo.
        char shown[256];
        const QByteArray echoed(shown, std::max<ssize_t>(::read(terminal, shown, sizeof shown), 0));
        QVERIFY2(!echoed.contains("Sekret"), echoed.constData());
        QVERIFY(file_bytes(folders.ini_path()).contains("password=sbox1:"));
    }

    // A database user whose password was sealed from standard input logs in: the service's
    // run, with the log saved in the state folder and main.ini left as it was.
    void a_sealed_password_logs_in()
    {
        const QByteArray password = to_cp1251(u"Пароль сервиса 1"_s);
        auto admin = emptied_shared_db();
        admin->execute("DROP USER IF EXISTS 'qvt_sealed'@'localhost'");
        admin->execute("CREATE USER 'qvt_sealed'@'localhost' IDENTIFIED BY ?", {password});
        admin->execute("GRANT ALL ON skyvex.* TO 'qvt_sealed'@'localhost'");
        // Runs on an early return from a failed check as well, while admin, declared earlier,
        // still exists. The DROP before the CREATE covers a user left by a run that was cut off.
        const auto drop_user = qScopeGuard([&] { admin->execute("DROP USER IF EXISTS 'qvt_sealed'@'localhost'"); });

        // Braces are needed: with parentheses this line would declare a function. main.ini is
        // written afterwards because it needs folders.port, known once the object exists. It has
        // no password line, so here sealing must add one and not replace it.
        ServiceFolders folders{QByteArray()};
        {
            QFile ini(folders.ini_path());
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[connection]\r\nhost=localhost\r\nuser=qvt_sealed\r\nport=" + QByteArray::number(folders.port) +
                      "\r\n");
        }
        QByteArray out, err;
        QCOMPARE(folders.seal(QString::fromUtf8("Пароль сервиса 1\n").toUtf8(), &out, &err), 0);
        const QByteArray sealed_ini = file_bytes(folders.ini_path());

        QProcess qvt;
        folders.start(qvt, {"--headless", "--config", folders.ini_path()});
        QByteArray printed;
        // Output arrives in pieces, so it is collected across polls until the program says it is
        // waiting for the game server. The login result must already be in the text by then.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         printed += qvt.readAllStandardOutput();
                         return printed.contains("Ожидание сервера skyvex...");
                     },
                     20000),
                 (printed + qvt.readAllStandardError()).constData());
        QVERIFY2(printed.contains("Mysql соединение ... успешно"), printed.constData());
        ::kill(pid_t(qvt.processId()), SIGTERM);
        // SIGTERM without a handler would end the process as a crash, so an exit code of 0 means
        // the program caught the signal and shut down in order.
        QVERIFY(qvt.waitForFinished(20000));
        QCOMPARE(qvt.exitCode(), 0);
        QVERIFY(QFile::exists(folders.state("QVT_last.log")));
        QCOMPARE(file_bytes(folders.ini_path()), sealed_ini);
        // Neither a key, a log nor a temporary file may appear beside main.ini; what the program
        // writes belongs in the state folder.
        QCOMPARE(QDir(folders.dir.filePath("etc")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{"main.ini"});
    }
};

// A guiless main gives the tests a QCoreApplication, enough for QProcess and event loops, and
// needs no display. The .moc include below it is required because the Q_OBJECT class is defined in
// a .cpp file.
QTEST_GUILESS_MAIN(TestSealPassword)
#include "test_seal_password.moc"
