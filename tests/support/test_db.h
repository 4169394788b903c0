#pragma once
// Real MariaDB servers for the tests. The shared one is the throwaway server of scripts/test
// (found through SKYVEX_TEST_DB_*); when a test runs without it, or needs a server of its own
// to stop and start, PrivateServer brings one up in a temporary folder.
#include "db/connection.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class PrivateServer {
public:
    PrivateServer();  // initialises the data folder, starts and loads the schema; QFAIL-free:
    ~PrivateServer(); // check ok() and error()
    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }

    DbSettings settings() const;
    bool start();
    void stop();  // clean shutdown
    void kill();  // SIGKILL, as a crash
    void pause(); // SIGSTOP: accepts TCP, never answers
    void resume();
    unsigned port() const { return port_; }

private:
    bool run_tool(const QString &program, const QStringList &arguments);
    qint64 pid() const;

    QTemporaryDir dir_;
    unsigned port_ = 0;
    QString error_;
};

// Settings of the shared server, starting a private one for this process when there is none.
DbSettings shared_db_settings();
// Empties the three tables of the shared server.
void reset_tables(Connection &connection);
// The rows a query returns, each as its cells joined by "|" (NULL for a null cell).
QList<QByteArray> table_rows(Connection &connection, std::string_view sql);
// The repository's db/schema.sql.
QString schema_path();
