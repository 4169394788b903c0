// Start-up of the real program: from the moment its process is created to "Ожидание сервера
// skyvex..." in its log, and its resident memory then. The executable is copied into a folder
// of its own with a main.ini beside it, as installed. Its database port is the fixed 3306, so
// a throwaway MariaDB is started there (scripts/bench runs this program in a network namespace
// of its own when 3306 is taken).
//
// The program writes its log only when it ends, so the moment is taken from the database
// server: the log line follows the "SET NAMES CP1251" statement by one round trip, and the
// server's general log stamps that statement to the microsecond on the same clock as ours.
// The listener, opened before the database, is checked to be listening by then.
//
//   bench_startup [--rounds N]
#include "bench/support/bench_server.h"
#include "bench/support/bench_support.h"
#include "text/cp1251.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace qvt;

namespace {

// Seconds since 1970 on the clock the database server stamps its log with.
double wall_now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

bool listening_on(quint16 port)
{
    // Local address ":PORT" in state 0A (LISTEN), IPv4 or IPv6 table.
    const QByteArray wanted = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields[1].endsWith(wanted) && fields[3] == "0A")
                return true;
        }
    }
    return false;
}

quint16 some_free_port()
{
    for (quint16 port = 47000 + quint16(getpid() % 1000);; ++port)
        if (port_is_free(port))
            return port;
}

struct Launch {
    double ready_ms = -1;   // process created -> SET NAMES received by the server (+ one round trip)
    double connect_ms = -1; // process created -> the server saw the login
    double rss_mb = 0;      // when the moment was seen
    double idle_rss_mb = 0; // half a second later, window shown
    bool listening = false;
    bool log_has_line = false;
};

Launch launch_once(const QString &folder, quint16 listen_port, Connection &admin)
{
    admin.execute("TRUNCATE TABLE mysql.general_log;");
    Launch result;
    const QByteArray program = QDir(folder).filePath("qvt").toLocal8Bit();
    const QByteArray dir = folder.toLocal8Bit();
    QFile::remove(QDir(folder).filePath("QVT_last.log"));

    const double t0 = wall_now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.constData()) != 0)
            _exit(127);
        execl(program.constData(), program.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    const auto give_up = bench::Clock::now() + std::chrono::seconds(20);
    while (bench::Clock::now() < give_up) {
        const auto rows = admin.select("SELECT command_type, UNIX_TIMESTAMP(event_time) FROM mysql.general_log "
                                       "WHERE command_type = 'Connect' OR argument = 'SET NAMES CP1251';");
        for (const Row &row : rows) {
            const double at = row.at(1).value_or("0").toDouble();
            if (row.at(0) == QByteArray("Connect") && result.connect_ms < 0)
                result.connect_ms = (at - t0) * 1e3;
            else if (row.at(0) == QByteArray("Query"))
                result.ready_ms = (at - t0) * 1e3;
        }
        if (result.ready_ms >= 0) {
            result.rss_mb = double(bench::resident_bytes(pid)) / 1e6;
            result.listening = listening_on(listen_port);
            break;
        }
        QThread::msleep(5);
    }
    QThread::msleep(500);
    result.idle_rss_mb = double(bench::resident_bytes(pid)) / 1e6;
    ::kill(pid, SIGTERM); // the program's own quit: it saves its log and ends
    int status = 0;
    for (int i = 0; i < 400 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        QThread::msleep(25);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    QFile log(QDir(folder).filePath("QVT_last.log"));
    if (log.open(QIODevice::ReadOnly))
        result.log_has_line =
            log.readAll().contains(to_cp1251(u"Ожидание сервера skyvex..."_s)); // the file is Windows-1251
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int rounds = 10;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "--rounds")
            rounds = std::max(1, arguments[++i].toInt());

    if (!port_is_free(3306)) {
        std::printf("startup: skipped: 127.0.0.1:3306 is in use here (run it in a network namespace of its own: "
                    "unshare -n sh -c 'ip link set lo up && exec bench_startup')\n");
        return 0;
    }
    BenchServerOptions where;
    where.port = 3306;
    BenchServer server(where);
    if (!server.ok()) {
        std::fprintf(stderr, "bench_startup: no database: %s\n", qPrintable(server.error()));
        return 1;
    }
    Connection admin(server.settings());
    admin.open();
    admin.execute("SET GLOBAL log_output = 'TABLE';");
    admin.execute("SET GLOBAL general_log = 1;");

    // The program installed in a folder of its own, main.ini beside it.
    QTemporaryDir folder;
    const QString installed = QDir(folder.path()).filePath("qvt");
    if (!QFile::copy(QStringLiteral(QVT_EXECUTABLE), installed)) {
        std::fprintf(stderr, "bench_startup: cannot copy %s\n", QVT_EXECUTABLE);
        return 1;
    }
    const quint16 listen_port = some_free_port();
    {
        QFile ini(QDir(folder.path()).filePath("main.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[connection]\r\nhost=127.0.0.1\r\nuser=root\r\nport=" + QByteArray::number(listen_port) +
                  "\r\n[other]\r\nsave_log=1\r\nuse_history=0\r\n");
    }
    // The password key and Qt's runtime folder stay inside the temporary folder.
    qputenv("HOME", folder.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QDir(folder.path()).filePath("config").toLocal8Bit());
    QDir(folder.path()).mkpath("runtime");
    QFile::setPermissions(QDir(folder.path()).filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QDir(folder.path()).filePath("runtime").toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");

    std::vector<double> ready, connect, rss, idle;
    bool all_listening = true, all_logged = true;
    Launch first;
    for (int round = 0; round < rounds + 1; ++round) {
        const Launch l = launch_once(folder.path(), listen_port, admin);
        std::fprintf(stderr, "launch %d: ready %.1f ms (db login %.1f ms), rss %.1f MB, idle rss %.1f MB%s%s\n", round,
                     l.ready_ms, l.connect_ms, l.rss_mb, l.idle_rss_mb, l.listening ? "" : ", NOT listening",
                     l.log_has_line ? "" : ", line NOT in log");
        if (round == 0) {
            first = l; // caches still cold for this executable's copy
            continue;
        }
        ready.push_back(l.ready_ms);
        connect.push_back(l.connect_ms);
        rss.push_back(l.rss_mb);
        idle.push_back(l.idle_rss_mb);
        all_listening = all_listening && l.listening;
        all_logged = all_logged && l.log_has_line && l.ready_ms >= 0;
    }
    admin.execute("SET GLOBAL general_log = 0;");

    std::printf("startup: qvt copied to %s, database 127.0.0.1:3306 (data in %s, %s), offscreen\n",
                qPrintable(folder.path()), qPrintable(server.data_folder()),
                qPrintable(bench::file_system_of(server.data_folder())));
    bench::print("rounds", rounds, "(after one first launch, not counted)", 0);
    bench::print("startup_first_launch_ms", first.ready_ms, "ms", 1);
    bench::print("startup_to_waiting_line_ms", bench::median(ready), "ms (median; goal < 300)", 1);
    bench::print("startup_to_db_login_ms", bench::median(connect), "ms (median)", 1);
    bench::print("startup_resident_mb", bench::median(rss), "MB (at the waiting line; goal < 60)", 1);
    bench::print("startup_resident_idle_mb", bench::median(idle), "MB (0.5 s later, window shown)", 1);
    bench::print_text("listener_listening_by_then", all_listening ? "yes" : "NO");
    bench::print_text("waiting_line_in_saved_log", all_logged ? "yes (every launch)" : "NO");
    return 0;
}
