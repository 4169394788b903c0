/*
 * Chooses the folders for benchmark data, letting an environment variable override each default,
 * and starts a private database server in the folder it is given. Start-up failure comes back as a
 * null pointer, while exceptions from a benchmark become exit code 1.
 */
#include "bench/support/bench_server.h"

#include "bench/support/bench_support.h"

#include <cstdio>
#include <exception>

#include <QDir>
#include <QTcpServer>

using namespace qvt;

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
    // The probe stops listening on return, so the answer holds for that moment only.
    return probe.listen(QHostAddress::LocalHost, quint16(port));
}

int run_guarded(const char *name, int (*run)(int, char **), int argc, char *argv[])
{
    try {
        // Catching here guarantees that the stack unwinds and local objects are destroyed; an
        // uncaught exception may end the process without that.
        return run(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        return 1;
    }
}

std::unique_ptr<BenchServer> start_bench_server(const char *name, const QString &parent)
{
    BenchServerOptions where;
    where.parent_folder = parent;
    auto server = std::make_unique<BenchServer>(where);
    if (!server->ok()) {
        std::fprintf(stderr, "%s: no database: %s\n", name, qPrintable(server->error()));
        return nullptr;
    }
    bench::print_text("db_data", server->data_folder() + " (" + bench::file_system_of(server->data_folder()) + ")");
    return server;
}
