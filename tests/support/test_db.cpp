/*
 * Runs throwaway MariaDB servers and hands out connections to them. A private server is tied
 * together by its temporary folder: the data, socket, pid file and logs all live there, and the
 * pid file is how later calls find the detached process to signal it. The shared helpers prefer a
 * server named in the environment and otherwise build one private server on first use. Setup
 * failures are kept as error text, which the shared path turns into an abort.
 */
#include "tests/support/test_db.h"

#include "tests/support/test_common.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>

using namespace qvt;

namespace {

// The state letter of /proc/.../stat, or 0 when the process or thread is gone.
char state_of(const QString &stat_path)
{
    QFile stat(stat_path);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or ")", so the last one is
    // the safe mark. In "7 (a) b) S 1" it is the one after "b", and the state letter S stands two
    // places on.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() ? text[close + 2] : 0;
}

bool process_alive(qint64 pid)
{
    const char state = state_of(QStringLiteral("/proc/%1/stat").arg(pid));
    // A zombie has already exited and merely waits to be reaped, so it counts as gone; otherwise
    // the waits in stop() and kill() could run to their full length.
    return state != 0 && state != 'Z' && state != 'X';
}

// SIGSTOP wakes one thread, which then stops the others: until it has run, another thread
// may still answer a statement that arrives.
bool every_thread_stopped(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return false;
    for (const QString &id : ids) {
        const char state = state_of(tasks.filePath(id + "/stat"));
        // T is stopped by a signal, t stopped by a tracer. A thread that ended between the listing
        // and this read gives 0 and cannot answer anything, so it passes.
        if (state != 'T' && state != 't' && state != 0)
            return false;
    }
    return true;
}

QString temp_root(const QString &parent)
{
    // /dev/shm is held in memory, which keeps the server's file writes off the disk. QTemporaryDir
    // replaces the XXXXXX with a unique ending.
    const QString folder = !parent.isEmpty()           ? parent
                           : QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm")
                                                       : QDir::tempPath();
    return QDir(folder).filePath("skyvex-private-XXXXXX");
}

} // namespace

QString schema_path()
{
    // The environment wins over the path compiled in, so a built test can be pointed at another
    // source tree.
    const QByteArray from_env = qgetenv("SKYVEX_SOURCE_DIR");
    return (from_env.isEmpty() ? QStringLiteral(SKYVEX_SOURCE_DIR) : QString::fromLocal8Bit(from_env)) +
           "/db/schema.sql";
}

PrivateServer::PrivateServer(PrivateServerOptions options)
    : dir_(temp_root(options.parent_folder)), port_(options.port), extra_arguments_(std::move(options.extra_arguments))
{
    // Each step needs the one before it: folder, data files, port, running server, schema. An
    // early return leaves error_ set, and that text is what makes ok() false.
    if (!dir_.isValid()) {
        error_ = "cannot create a temporary folder";
        return;
    }
    if (!run_tool("mariadb-install-db",
                  {"--no-defaults", "--user=root", "--datadir=" + dir_.filePath("data"), "--skip-test-db",
                   "--auth-root-authentication-method=normal", "--skip-name-resolve", "--innodb-log-file-size=16M"}))
        return;
    if (port_ == 0)
        port_ = free_port();
    if (!start())
        return;
    QProcess client;
    client.setStandardInputFile(schema_path());
    client.start("mariadb", {"--no-defaults", "-uroot", "--socket=" + dir_.filePath("sock")});
    if (!client.waitForFinished(30000) || client.exitCode() != 0)
        error_ = "schema: " + QString::fromLocal8Bit(client.readAllStandardError());
}

PrivateServer::~PrivateServer()
{
    // A stopped process does not act on SIGTERM until it is continued, so without this a paused
    // server would make stop() wait its full 30 seconds and live on.
    resume();
    stop();
}

bool PrivateServer::run_tool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // The wait also fails when the program could not be started at all, so a missing tool ends
    // here as well as a timeout or a bad exit code.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        error_ = program + ": " + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

qint64 PrivateServer::pid() const
{
    // A missing or unreadable number comes out as 0, which the callers take as "not running".
    QFile file(dir_.filePath("pid"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

bool PrivateServer::start()
{
    // Folder and port stay the same from call to call, so a start() after stop() or kill() brings
    // back the same data at the same address.
    QStringList arguments = {"--no-defaults",
                             "--user=root",
                             "--datadir=" + dir_.filePath("data"),
                             "--socket=" + dir_.filePath("sock"),
                             QStringLiteral("--port=%1").arg(port_),
                             "--bind-address=127.0.0.1",
                             "--skip-name-resolve",
                             "--innodb-log-file-size=16M",
                             "--pid-file=" + dir_.filePath("pid"),
                             "--log-error=" + dir_.filePath("err.log")};
    // Five hours east of this machine (UTC on the test hosts): a time written without the
    // server's clock offset shows as wrong.
    arguments << "--default-time-zone=+05:00";
    // Added last because the server lets a later option override an earlier one.
    arguments += extra_arguments_;
    QProcess server;
    server.setProgram("mariadbd");
    server.setArguments(arguments);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(dir_.filePath("stderr.log"));
    // Detached, the server outlives this local QProcess; from here on it is reached through its
    // pid file.
    if (!server.startDetached()) {
        error_ = "cannot start mariadbd";
        return false;
    }
    // Ready when a real login works, not merely when the port answers.
    for (int i = 0; i < 300; ++i) {
        DbSettings any_database = settings();
        any_database.database = "mysql"; // the schema may not be loaded yet
        Connection probe(any_database);
        try {
            probe.open();
            return true;
        } catch (const DbError &) {
            QThread::msleep(100);
        }
    }
    QFile log(dir_.filePath("err.log"));
    log.open(QIODevice::ReadOnly);
    error_ = "mariadbd did not answer: " + QString::fromLocal8Bit(log.readAll().right(2000));
    return false;
}

void PrivateServer::stop()
{
    // Read once, before the signal: the server removes its pid file as it shuts down, while the
    // wait still needs the number.
    const qint64 server = pid();
    if (server <= 0)
        return;
    ::kill(pid_t(server), SIGTERM);
    for (int i = 0; i < 600 && process_alive(server); ++i)
        QThread::msleep(50);
    QFile::remove(dir_.filePath("pid"));
}

void PrivateServer::kill()
{
    const qint64 server = pid();
    // The check matters beyond a missing server: kill() with pid 0 would signal the test's own
    // process group.
    if (server <= 0)
        return;
    ::kill(pid_t(server), SIGKILL);
    for (int i = 0; i < 200 && process_alive(server); ++i)
        QThread::msleep(50);
    // A killed server cannot remove the file itself. Left behind, it would have later calls signal
    // a number the system may have given to another process.
    QFile::remove(dir_.filePath("pid"));
}

void PrivateServer::pause()
{
    const qint64 server = pid();
    if (server <= 0)
        return;
    ::kill(pid_t(server), SIGSTOP);
    // Waits at most 5 seconds, so that on return a statement sent to the server normally stays
    // unanswered.
    for (int i = 0; i < 500 && !every_thread_stopped(server); ++i)
        QThread::msleep(10);
}

void PrivateServer::resume()
{
    // SIGCONT does nothing to a server that is already running, so the destructor can call this
    // without knowing whether it was paused.
    if (const qint64 server = pid(); server > 0)
        ::kill(pid_t(server), SIGCONT);
}

DbSettings PrivateServer::settings() const
{
    DbSettings settings;
    // A numeric address makes the client use TCP, where "localhost" would mean the Unix socket.
    // The fields not set here keep their defaults.
    settings.host = "127.0.0.1";
    settings.port = port_;
    return settings;
}

namespace {

PrivateServer &shared_private_server()
{
    // Built on the first call and shared by the whole process; its destructor stops the server at
    // normal exit.
    static PrivateServer own;
    if (!own.ok())
        qFatal("no test database: %s", qPrintable(own.error()));
    return own;
}

} // namespace

DbSettings shared_db_settings()
{
    const QByteArray port = qgetenv("SKYVEX_TEST_DB_PORT");
    // The port alone decides whether an outside server is used; host and user only refine it.
    if (!port.isEmpty()) {
        DbSettings settings;
        settings.host = qgetenv("SKYVEX_TEST_DB_HOST");
        if (settings.host.isEmpty())
            settings.host = "127.0.0.1";
        settings.port = port.toUInt();
        const QByteArray user = qgetenv("SKYVEX_TEST_DB_USER");
        if (!user.isEmpty())
            settings.user = user;
        return settings;
    }
    return shared_private_server().settings();
}

QString shared_db_socket()
{
    const QByteArray socket = qgetenv("SKYVEX_TEST_DB_SOCKET");
    // Read apart from the port variable, so a run that names an outside server has to set both for
    // this path and the settings to lead to the same one.
    if (!socket.isEmpty())
        return QString::fromLocal8Bit(socket);
    return shared_private_server().socket_path();
}

QList<QByteArray> table_rows(Connection &connection, std::string_view sql)
{
    QList<QByteArray> out;
    for (const Row &row : connection.select(sql)) {
        QByteArray line;
        for (const auto &cell : row)
            line += (line.isEmpty() ? "" : "|") + cell.value_or("NULL");
        out << line;
    }
    return out;
}

void reset_tables(Connection &connection)
{
    for (const char *table :
         {"online", "cur_mission", "history", "pilot_totals", "mission_runs", "server_periods", "pulse", "pulse_hours"})
        connection.execute(std::string("DELETE FROM ") + table + ";");
    // Emptying history noted every pilot in it as changed by someone else.
    connection.execute("DELETE FROM pilot_changes;");
}

std::unique_ptr<Connection> emptied_shared_db()
{
    auto connection = std::make_unique<Connection>(shared_db_settings());
    reset_tables(*connection);
    return connection;
}

TestAccounts::~TestAccounts()
{
    // The accounts are dropped over the caller's connection, which therefore has to outlive this
    // object.
    for (const std::string &account : made_)
        root_.execute("DROP USER IF EXISTS " + account);
}

void TestAccounts::make(const std::string &user, const std::string &password, const QList<std::string> &grants)
{
    // The server picks an account by user and host together, so one login needs an entry for each
    // way in. The name and password go into the SQL as given and must hold no quotes.
    for (const char *host : {"localhost", "127.0.0.1", "%"}) {
        const std::string account = "'" + user + "'@'" + host + "'";
        // Clears an account left by an earlier run, which would make CREATE USER fail.
        root_.execute("DROP USER IF EXISTS " + account);
        root_.execute("CREATE USER " + account + " IDENTIFIED BY '" + password + "'");
        for (const std::string &grant : grants)
            root_.execute("GRANT " + grant + " TO " + account);
        made_ << account;
    }
}
