#pragma once
// What the database benchmarks share: the bench's own view of the server (resets, counters,
// the general log, a fingerprint of the tables), the plain Connector/C loop the program is
// measured against, and the program as started from its main.ini against the bench server.
#include "db/connection.h"
#include "station/startup_environment.h"
#include "ui/dialogs.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <vector>

struct st_mysql;
namespace qvt {
class TForm1;
} // namespace qvt

// The bench's own connection. Its statements are told apart in the general log by its
// connection id, so whatever the program sends is recorded whichever thread sends it.
class BenchAdmin {
public:
    explicit BenchAdmin(const qvt::DbSettings &settings);

    void reset_tables();
    // Statements the server has received from every client since it started.
    std::int64_t questions();
    // What one call of questions() adds to the counter itself.
    std::int64_t question_overhead();
    // The reads and writes the server has run since it started (the kinds the program sends:
    // SELECT, INSERT, INSERT ... SELECT, UPDATE, DELETE), whoever sent them. Unlike questions()
    // it leaves out logins' goodbyes and this call itself, so it holds across a restart.
    std::int64_t data_statements();
    // A short hash of the three tables' rows (flight times left out: they follow the clock).
    QByteArray fingerprint();

    // The file form of the log keeps the statements' bytes as sent; the table form turns
    // Windows-1251 letters into escapes.
    void start_general_log(const QString &file);
    // The statements each other connection sent while the log was on, in order, by connection
    // id. The connection is opened again after a server restart: its id is read at each call.
    std::map<QByteArray, std::vector<QByteArray>> stop_general_log();

    qvt::Connection &connection() { return db_; }

private:
    qvt::Connection db_;
    QString log_file_;
};

// The statements of a recording as a plain client sends them, each committed on its own: the
// program's transaction brackets (START TRANSACTION, COMMIT, ROLLBACK) left out.
std::vector<QByteArray> one_commit_each(const std::vector<QByteArray> &recorded);

// The plain side: Connector/C and the recorded statements, nothing else.
class PlainClient {
public:
    // Throws std::runtime_error when it cannot log in.
    explicit PlainClient(const qvt::DbSettings &settings);
    ~PlainClient();
    PlainClient(const PlainClient &) = delete;
    PlainClient &operator=(const PlainClient &) = delete;

    // Returns how many statements the server refused (duplicate keys, as for the program).
    int run(const std::vector<QByteArray> &statements);

private:
    st_mysql *handle_ = nullptr;
};

// Boxes nobody answers: errors are counted and the first few printed.
class CountingDialogs : public qvt::Dialogs {
public:
    bool confirm_exit() override { return false; }
    void report_error(const QString &message) override;
    int errors = 0;
};

// The program's folder: main.ini pointing at the bench server over TCP, history on, the
// listener on a port the system picks.
class ProgramFolder {
public:
    explicit ProgramFolder(const qvt::DbSettings &database);
    qvt::StartupEnvironment environment();

    CountingDialogs dialogs;
    qvt::DbSettings database;

private:
    QTemporaryDir folder_;
};

// Shows the window and checks that it started as the benchmarks need it: the database
// reached, history on, every start-up statement written. False, with the last log line on
// standard error under the benchmark's name, when it did not.
bool window_started(qvt::TForm1 &form, const char *bench);
