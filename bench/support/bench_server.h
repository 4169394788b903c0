#pragma once
// A throwaway MariaDB for one benchmark: the tests' private server, with its data where the
// benchmark asks (tmpfs or disk) and the server's own durable log flush.
#include "tests/support/test_db.h"

#include <QString>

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

// True when nothing listens on 127.0.0.1:port.
bool port_is_free(unsigned port);
