#pragma once
// The one database connection: statements as text, one at a time, on the calling thread.
// Feed values are never pasted into a statement: each "?" of the statement is replaced by its
// value as a quoted literal escaped by the client library on the live connection.
#include "db/db_error.h"
#include "db/db_settings.h"
#include "text/thread_check.h"

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct st_mysql;

namespace qvt {

class Metrics;

// The log line that says the password and the data cross the network in clear: a server other
// than this machine without tls. Nothing for a local or encrypted one.
std::optional<QString> unencrypted_warning(const DbSettings &settings);

using Row = std::vector<std::optional<QByteArray>>;

class Connection {
public:
    explicit Connection(DbSettings settings = {});
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const DbSettings &settings() const { return settings_; }
    void set_settings(DbSettings settings) { settings_ = std::move(settings); }

    // Connects, talking Windows-1251 from the handshake on, and says so again once connected
    // for a server that ignores the handshake's choice. Refuses to give the password to a
    // server that asks for it in clear, unless the connection is encrypted. Throws DbError.
    void open();
    bool is_open() const { return bool(handle_); }
    // Which session the connection is on: a new number after each successful connect, so that
    // what a session keeps (its variables) is known to be lost.
    std::uint64_t session() const { return generation_; }
    void close();

    // Runs one statement. A connection that is closed, or that the server has dropped, is
    // opened again first (one attempt), except inside a transaction, whose work would be lost
    // without a word: there the statement fails as the connection's (2013); a failure throws
    // DbError. Values are sent only on a
    // session that talks cp1251: in any other character set an escaped value could be read
    // as the end of its string.
    void execute(std::string_view sql, std::initializer_list<QByteArrayView> values = {});
    // The same for a statement whose number of values is known only when it runs (one row per
    // pilot of a group).
    void execute(std::string_view sql, std::span<const QByteArrayView> values);
    std::uint64_t affected_rows() const { return affected_rows_; }

    // Runs a query that returns rows (tests and tools read tables through it).
    std::vector<Row> select(std::string_view sql, std::initializer_list<QByteArrayView> values = {});
    std::vector<Row> select(std::string_view sql, std::span<const QByteArrayView> values);

    // One transaction for several statements: begin() opens the connection if need be, commit()
    // sends what is queued and ends it, rollback() gives it up with what is queued (and never
    // throws). A lost connection ends it too.
    void begin();
    void commit();
    void rollback();

    // A transaction's statements sent together: queue() binds a statement now and keeps it
    // (sending what is kept once it grows past queue_limit), send_queued() sends every kept
    // statement in one round trip and reads each answer, throwing DbError for the first that
    // failed; those after it do not run. Only inside a transaction, whose rollback undoes the
    // ones before. Several statements in one text are allowed for that round trip alone.
    static constexpr qsizetype queue_limit = 512 * 1024;
    void queue(std::string_view sql, std::initializer_list<QByteArrayView> values = {});
    void queue(std::string_view sql, std::span<const QByteArrayView> values);
    void send_queued();

    // The database server's wall clock minus ours, to the second, learnt again on each new
    // session and at least hourly (a server whose zone changes for daylight saving): the
    // server's DATE and TIME columns read its own clock.
    std::int64_t server_clock_offset_ms();
    // Which server and database this session reached: its host name, port, data folder and
    // server id, and the database's name. Learnt once per session.
    QByteArray server_identity();

    // Where failed statements are counted; none by default.
    void set_metrics(std::shared_ptr<Metrics> metrics) { metrics_ = std::move(metrics); }

    // Makes a statement that is waiting on the server fail at once. The only call that may
    // come from another thread: a shutdown that cannot wait for a frozen server uses it.
    void abort();

    // The thread the connection is used on once it is its owner's (the worker's, after the
    // start-up used it on the main thread; a page reader's): from then on a statement from any
    // other thread stops the program.
    void bind_here() { thread_check_.emplace(); }
    void bind(const QThread *thread) { thread_check_.emplace().bind(thread); }

private:
    struct Closer {
        void operator()(st_mysql *handle) const;
    };
    void set_options(st_mysql *handle) const;
    bool ensure_open(); // true: the connection is new or was looked at
    void with_one_retry(const std::function<void()> &statement);
    void require_cp1251();
    bool peer_has_closed() const;
    QByteArray bind(std::string_view sql, std::span<const QByteArrayView> values) const;
    void run(const QByteArray &statement);
    DbError failure(); // the last call's error, counted; a lost session is closed
    [[noreturn]] void fail() { throw failure(); }
    void send_together(const QByteArray &statements);

    void adopt(std::unique_ptr<st_mysql, Closer> handle);
    void check_thread(const char *where) const
    {
        if (thread_check_)
            thread_check_->check(where);
    }

    DbSettings settings_;
    std::unique_ptr<st_mysql, Closer> handle_;
    std::uint64_t affected_rows_ = 0;
    std::uint64_t generation_ = 0; // counts successful connects: a new session is a new number
    std::uint64_t offset_generation_ = 0;
    std::int64_t offset_ms_ = 0;
    std::chrono::steady_clock::time_point offset_learnt_;
    std::uint64_t identity_generation_ = 0;
    QByteArray identity_;
    bool in_transaction_ = false;
    QByteArray queued_; // statements bound for one round trip, each ending in ';'
    // A statement right after another needs no look at the socket: a dropped connection is
    // found by the statement itself, and the look costs a system call each time.
    std::chrono::steady_clock::time_point last_used_;
    std::mutex socket_mutex_; // guards the socket's life against abort()
    int socket_ = -1;
    std::shared_ptr<Metrics> metrics_;
    std::optional<ThreadCheck> thread_check_; // none until bound: a connection of another owner is not checked
};

} // namespace qvt
