// cmake --install into a throwaway prefix: the program, its desktop entry and its service unit
// land where the README says, and the unit names the installed program and passes systemd's
// own check where systemd-analyze is available.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs initTestCase first and skips the other slots if it fails, so they can rely on a
// finished install under prefix. They only read that tree, which QTemporaryDir deletes with the
// object.
class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir prefix;

    // A file that cannot be opened reads as empty, so a missing unit fails the first contains()
    // check.
    QByteArray read(const QString &relative) const
    {
        QFile file(prefix.filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QProcess install;
        install.start("cmake", {"--install", QStringLiteral(SKYVEX_BINARY_DIR), "--prefix", prefix.path()});
        // False after 120 seconds or when cmake could not start, so the exit code is only looked
        // at once the process has ended.
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    }

    // Each row runs the slot of the same name without _data; the path doubles as the row's name.
    void files_land_where_the_readme_says_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *path :
             {"lib/skyvex-qvt/qvt", "bin/qvt", "share/applications/skyvex-qvt.desktop",
              "share/icons/hicolor/128x128/apps/skyvex-qvt.png", "share/skyvex-qvt/schema.sql",
              "lib/systemd/system/skyvex-qvt.service", "share/doc/skyvex-qvt/main.ini.example",
              "share/doc/skyvex-qvt/examples/qvt.rules.yml", "share/doc/skyvex-qvt/examples/qvt-dashboard.json"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }
    void files_land_where_the_readme_says()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo::exists(prefix.filePath(path)), qPrintable(path));
    }

    void the_service_runs_the_installed_program_headless()
    {
        const QByteArray unit = read("lib/systemd/system/skyvex-qvt.service");
        const QByteArray program = QFile::encodeName(prefix.filePath("lib/skyvex-qvt"));
        // The newlines on both sides demand a whole line: with prefix /tmp/x it is
        // ExecStart=/tmp/x/lib/skyvex-qvt/qvt --headless, and a commented-out or longer line does
        // not match.
        QVERIFY(unit.contains("\nExecStart=" + program + "/qvt --headless\n"));
        QVERIFY(unit.contains("\nWorkingDirectory=" + program + "\n"));
        QVERIFY(unit.contains("\nUser=skyvex\n"));
        QVERIFY(unit.contains("\nKillSignal=SIGTERM\n"));
        QVERIFY(unit.contains("\nRestart=on-failure\n"));

        const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
        // The text checks have passed by now, so skipping here gives up only systemd's own
        // verdict.
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed");
        QProcess verify;
        verify.start(analyze, {"verify", prefix.filePath("lib/systemd/system/skyvex-qvt.service")});
        QVERIFY(verify.waitForFinished(60000));
        QVERIFY2(verify.exitCode() == 0, verify.readAllStandardError().constData());
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
