#pragma once
// A throwaway MariaDB for one benchmark: its data in a folder of its own (tmpfs or disk, as the
// benchmark asks), on a port of the benchmark's choice, the project's schema loaded. Stopped
// and removed when the object goes.
#include "db/connection.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Where data folders go by default: $SKYVEX_BENCH_TMPFS (scripts/bench sets it to a folder of
// its run), else /dev/shm, else the system's temporary folder.
QString default_tmpfs_parent();
// For the on-disk figures: $SKYVEX_BENCH_DISK, else the system's temporary folder.
QString default_disk_parent();

struct BenchServerOptions {
    QString parent_folder = default_tmpfs_parent(); // where the temporary data folder is made
    unsigned port = 0;                  // 0: a free one
    QStringList extra_arguments;        // for mariadbd
};

class BenchServer {
public:
    explicit BenchServer(BenchServerOptions options = {});
    ~BenchServer();
    BenchServer(const BenchServer &) = delete;
    BenchServer &operator=(const BenchServer &) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString data_folder() const { return dir_.path(); }
    QString socket() const { return dir_.filePath("sock"); }
    unsigned port() const { return port_; }
    qint64 pid() const;
    // root over TCP on 127.0.0.1, database skyvex.
    DbSettings settings() const;
    // Runs SQL through the command-line client as root over the socket.
    bool run_sql(const QByteArray &sql);
    void stop();

private:
    bool run_tool(const QString &program, const QStringList &arguments, const QByteArray &input = {});

    QTemporaryDir dir_;
    unsigned port_ = 0;
    QString error_;
};

// True when nothing listens on 127.0.0.1:port.
bool port_is_free(unsigned port);
// The repository's db/schema.sql.
QString schema_file();
