#pragma once
// Real MariaDB servers for the tests. The shared one is the throwaway server of scripts/test
// (found through SKYVEX_TEST_DB_*); when a test runs without it, or needs a server of its own
// to stop and start, PrivateServer brings one up in a temporary folder.
#include "db/connection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

struct PrivateServerOptions {
    QString parent_folder; // where its data folder is made; empty: /dev/shm, else the temp folder
    unsigned port = 0;     // 0: a free one
    QStringList extra_arguments = {"--innodb-flush-log-at-trx-commit=2"}; // for mariadbd
};

class PrivateServer {
public:
    // Initialises the data folder, starts the server and loads the schema. It never fails a
    // test by itself: check ok() and error().
    explicit PrivateServer(PrivateServerOptions options = {});
    ~PrivateServer();
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;
    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }

    qvt::DbSettings settings() const;
    bool start();
    void stop();  // clean shutdown
    void kill();  // SIGKILL, as a crash
    void pause(); // SIGSTOP: accepts TCP, never answers
    void resume();
    unsigned port() const { return port_; }
    QString data_folder() const { return dir_.path(); }
    QString socket_path() const { return dir_.filePath("sock"); }
    qint64 pid() const;

private:
    bool run_tool(const QString &program, const QStringList &arguments);

    QTemporaryDir dir_;
    unsigned port_ = 0;
    QStringList extra_arguments_;
    QString error_;
};

// Settings of the shared server, starting a private one for this process when there is none.
qvt::DbSettings shared_db_settings();
// The shared server's Unix socket: what a program that connects to "localhost" is pointed at.
QString shared_db_socket();
// Empties the three tables of the shared server.
void reset_tables(qvt::Connection &connection);
// A connection to the shared server, its three tables just emptied: a test's clean start.
std::unique_ptr<qvt::Connection> emptied_shared_db();
// The rows a query returns, each as its cells joined by "|" (NULL for a null cell).
QList<QByteArray> table_rows(qvt::Connection &connection, std::string_view sql);
// The repository's db/schema.sql.
QString schema_path();

// Accounts made on a server for one test, at every address the tests may reach it from, and
// dropped again when it ends.
class TestAccounts {
public:
    explicit TestAccounts(qvt::Connection &root) : root_(root) {}
    ~TestAccounts();
    TestAccounts(const TestAccounts &) = delete;
    TestAccounts &operator=(const TestAccounts &) = delete;
    // grants: each as "SELECT ON skyvex.online".
    void make(const std::string &user, const std::string &password, const QList<std::string> &grants);

private:
    qvt::Connection &root_;
    QList<std::string> made_;
};
