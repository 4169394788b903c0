#pragma once
// A throwaway MariaDB for one benchmark: the tests' private server, with its data where the
// benchmark asks (tmpfs or disk) and the server's own durable log flush.
#include "tests/support/test_db.h"

#include <QString>
#include <memory>

// Where data folders go by default: $SKYVEX_BENCH_TMPFS (scripts/bench sets it to a folder of
// its run), else /dev/shm, else the system's temporary folder.
QString default_tmpfs_parent();
// For the on-disk figures: $SKYVEX_BENCH_DISK, else the system's temporary folder.
QString default_disk_parent();

struct BenchServerOptions : PrivateServerOptions {
    BenchServerOptions()
    {
        parent_folder = default_tmpfs_parent();
        extra_arguments = {};
    }
};
using BenchServer = PrivateServer;

// A benchmark's main: runs it, and turns an error that escapes into a message and exit 1, so
// that its server is still stopped on the way out.
int run_guarded(const char *name, int (*run)(int, char **), int argc, char *argv[]);
// Starts the benchmark's database with its data under parent, and prints where it lives;
// nothing when it cannot start (the reason is printed).
std::unique_ptr<BenchServer> start_bench_server(const char *name, const QString &parent);

// True when nothing listens on 127.0.0.1:port.
bool port_is_free(unsigned port);
