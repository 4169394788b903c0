#include "bench/support/bench_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <csignal>

namespace {

bool process_alive(qint64 pid)
{
    // A dead server can linger as a zombie here: read the state letter, not kill(pid, 0).
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

unsigned any_free_port()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

QString default_tmpfs_parent()
{
    const QString chosen = qEnvironmentVariable("SKYVEX_BENCH_TMPFS");
    if (!chosen.isEmpty())
        return chosen;
    return QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

QString default_disk_parent()
{
    const QString chosen = qEnvironmentVariable("SKYVEX_BENCH_DISK");
    return chosen.isEmpty() ? QDir::tempPath() : chosen;
}

bool port_is_free(unsigned port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, quint16(port));
}

QString schema_file()
{
    const QByteArray from_env = qgetenv("SKYVEX_SOURCE_DIR");
    return (from_env.isEmpty() ? QStringLiteral(SKYVEX_SOURCE_DIR) : QString::fromLocal8Bit(from_env)) +
           "/db/schema.sql";
}

BenchServer::BenchServer(BenchServerOptions options)
    : dir_(QDir(options.parent_folder).filePath("skyvex-bench-XXXXXX"))
{
    if (!dir_.isValid()) {
        error_ = "cannot create a folder in " + options.parent_folder;
        return;
    }
    if (!run_tool("mariadb-install-db",
                  {"--no-defaults", "--user=root", "--datadir=" + dir_.filePath("data"), "--skip-test-db",
                   "--auth-root-authentication-method=normal", "--skip-name-resolve",
                   "--innodb-log-file-size=16M"}))
        return;
    port_ = options.port ? options.port : any_free_port();
    QStringList arguments = {"--no-defaults", "--user=root", "--datadir=" + dir_.filePath("data"),
                             "--socket=" + socket(), QStringLiteral("--port=%1").arg(port_),
                             "--bind-address=127.0.0.1", "--skip-name-resolve", "--innodb-log-file-size=16M",
                             "--pid-file=" + dir_.filePath("pid"), "--log-error=" + dir_.filePath("err.log")};
    arguments += options.extra_arguments;
    QProcess server;
    server.setProgram("mariadbd");
    server.setArguments(arguments);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(dir_.filePath("stderr.log"));
    if (!server.startDetached()) {
        error_ = "cannot start mariadbd";
        return;
    }
    // Ready when a real login works, not merely when the port answers.
    for (int i = 0;; ++i) {
        DbSettings any_database = settings();
        any_database.database = "mysql";
        Connection probe(any_database);
        try {
            probe.open();
            break;
        } catch (const DbError &) {
            if (i >= 300) {
                QFile log(dir_.filePath("err.log"));
                log.open(QIODevice::ReadOnly);
                error_ = "mariadbd did not answer: " + QString::fromLocal8Bit(log.readAll().right(2000));
                return;
            }
            QThread::msleep(100);
        }
    }
    QFile schema(schema_file());
    if (!schema.open(QIODevice::ReadOnly)) {
        error_ = "cannot read " + schema_file();
        return;
    }
    run_sql(schema.readAll());
}

BenchServer::~BenchServer()
{
    stop();
}

qint64 BenchServer::pid() const
{
    QFile file(dir_.filePath("pid"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

DbSettings BenchServer::settings() const
{
    DbSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port_;
    return settings;
}

bool BenchServer::run_sql(const QByteArray &sql)
{
    return run_tool("mariadb", {"--no-defaults", "-uroot", "--socket=" + socket()}, sql);
}

bool BenchServer::run_tool(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(program, arguments);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        error_ = program + ": " + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

void BenchServer::stop()
{
    const qint64 server = pid();
    if (server <= 0)
        return;
    ::kill(pid_t(server), SIGTERM);
    for (int i = 0; i < 1200 && process_alive(server); ++i)
        QThread::msleep(50);
    QFile::remove(dir_.filePath("pid"));
}
