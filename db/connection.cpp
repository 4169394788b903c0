#include "db/connection.h"

#include "metrics/metrics.h"
#include "text/cp1251.h"
#include "text/ip_address.h"

#include <QDateTime>
#include <algorithm>
#include <cstring>
#include <errmsg.h>
#include <mysql.h>
#include <sys/socket.h>
#include <utility>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

// Plugins that never put the password on the wire as it is (caching_sha2_password, asked for a
// full login, encrypts it with the key the server hands over). mysql_clear_password sends it
// as it is, so it is let in only inside TLS; without this list the library would answer a
// server, or anyone who took its place, that asks for it. Names match as substrings.
constexpr char hashing_plugins[] = "mysql_native_password,caching_sha2_password,client_ed25519";
constexpr char encrypted_plugins[] = "mysql_native_password,caching_sha2_password,client_ed25519,mysql_clear_password";

constexpr char charset[] = "cp1251";

bool is_local(const QByteArray &host)
{
    // "localhost" is the Unix socket for the client library; a loopback address never leaves.
    if (host.isEmpty() || host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    const auto address = parse_ip_address(host);
    return address && address->isLoopback();
}

} // namespace

std::optional<QString> unencrypted_warning(const DbSettings &settings)
{
    if (settings.tls || is_local(settings.host))
        return std::nullopt;
    return u"Соединение с базой данных "_s + from_cp1251(settings.host) +
           u" не шифруется: пароль и данные идут по сети открыто (tls=1 в main.ini включает шифрование)"_s;
}

void Connection::Closer::operator()(st_mysql *handle) const { mysql_close(handle); }

Connection::Connection(DbSettings settings) : settings_(std::move(settings)) {}

Connection::~Connection() = default;

void Connection::close() { adopt(nullptr); }

void Connection::adopt(std::unique_ptr<st_mysql, Closer> handle)
{
    std::lock_guard lock(socket_mutex_);
    in_transaction_ = false; // a transaction never outlives its session
    queued_.clear();
    handle_ = std::move(handle);
    socket_ = handle_ ? int(mysql_get_socket(handle_.get())) : -1;
    if (handle_)
        ++generation_;
}

void Connection::abort()
{
    std::lock_guard lock(socket_mutex_);
    if (socket_ >= 0)
        ::shutdown(socket_, SHUT_RDWR);
}

std::int64_t Connection::server_clock_offset_ms()
{
    check_thread("Connection::server_clock_offset_ms");
    ensure_open();
    const auto now = std::chrono::steady_clock::now();
    if (offset_generation_ == generation_ && now - offset_learnt_ < std::chrono::hours(1))
        return offset_ms_;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const std::vector<Row> rows = select("SELECT DATE_FORMAT(NOW(3), '%Y-%m-%d %H:%i:%s.%f')");
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const QByteArray text = rows.empty() || !rows[0][0] ? QByteArray() : rows[0][0]->left(23);
    QDateTime server = QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss.zzz");
    server.setTimeSpec(Qt::UTC);
    if (!server.isValid())
        throw DbError(0, "the server's clock could not be read");
    // Rounded to the second: a server on this machine then agrees with us exactly, and a
    // remote one is off by less than the second that DATE and TIME columns keep anyway.
    const qint64 raw = server.toMSecsSinceEpoch() - (before + after) / 2;
    offset_ms_ = (raw >= 0 ? raw + 500 : raw - 500) / 1000 * 1000;
    offset_generation_ = generation_;
    offset_learnt_ = now;
    return offset_ms_;
}

QByteArray Connection::server_identity()
{
    check_thread("Connection::server_identity");
    ensure_open();
    if (identity_generation_ == generation_)
        return identity_;
    const std::vector<Row> rows = select("SELECT @@hostname, @@port, @@datadir, @@server_id, DATABASE()");
    QByteArray identity;
    if (!rows.empty())
        for (const auto &field : rows[0])
            identity += (identity.isEmpty() ? "" : " ") + field.value_or("-");
    identity_ = identity;
    identity_generation_ = generation_;
    return identity_;
}

void Connection::begin()
{
    execute("START TRANSACTION");
    in_transaction_ = true;
}

void Connection::commit()
{
    check_thread("Connection::commit");
    // Queued statements and the COMMIT share one round trip.
    if (queued_.isEmpty()) {
        execute("COMMIT");
    } else {
        queued_ += "COMMIT;";
        send_queued();
    }
    in_transaction_ = false;
}

void Connection::rollback()
{
    check_thread("Connection::rollback");
    queued_.clear();
    if (!in_transaction_)
        return;
    in_transaction_ = false;
    if (handle_ && mysql_real_query(handle_.get(), "ROLLBACK", 8) != 0)
        close(); // the server ends the transaction with the session
}

void Connection::open()
{
    check_thread("Connection::open");
    close();
    std::unique_ptr<st_mysql, Closer> handle(mysql_init(nullptr));
    if (!handle)
        throw DbError(CR_OUT_OF_MEMORY, "out of memory");
    set_options(handle.get());
    const char *socket = settings_.unix_socket.isEmpty() ? nullptr : settings_.unix_socket.constData();
    // A server started with --skip-character-set-client-handshake keeps its own character set
    // whatever the handshake asked; SET NAMES is obeyed by every server and costs one round
    // trip per connection. No CLIENT_MULTI_STATEMENTS among the flags: several statements go in
    // one text only while a transaction's queued statements are sent (send_queued).
    if (!mysql_real_connect(handle.get(), settings_.host.constData(), settings_.user.constData(),
                            settings_.password.constData(), settings_.database.constData(), settings_.port, socket,
                            0) ||
        mysql_set_character_set(handle.get(), charset) != 0)
        throw DbError(mysql_errno(handle.get()), mysql_error(handle.get()));
    adopt(std::move(handle));
}

void Connection::set_options(st_mysql *handle) const
{
    mysql_optionsv(handle, MYSQL_SET_CHARSET_NAME, charset);
    mysql_optionsv(handle, MYSQL_OPT_CONNECT_TIMEOUT, &settings_.connect_timeout_s);
    mysql_optionsv(handle, MYSQL_OPT_READ_TIMEOUT, &settings_.read_timeout_s);
    mysql_optionsv(handle, MYSQL_OPT_WRITE_TIMEOUT, &settings_.write_timeout_s);
    mysql_optionsv(handle, MARIADB_OPT_RESTRICTED_AUTH, settings_.tls ? encrypted_plugins : hashing_plugins);
    if (!settings_.tls)
        return;
    const my_bool on = 1;
    mysql_optionsv(handle, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_optionsv(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    if (!settings_.tls_ca.isEmpty())
        mysql_optionsv(handle, MYSQL_OPT_SSL_CA, settings_.tls_ca.constData());
}

bool Connection::peer_has_closed() const
{
    // A server that restarted or dropped us has closed its end (and may have left a last error
    // packet): a peek costs no round trip and spares the statement a certain failure.
    char byte = 0;
    const auto n = ::recv(mysql_get_socket(handle_.get()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n >= 0;
}

bool Connection::ensure_open()
{
    const auto now = std::chrono::steady_clock::now();
    const bool idle = now - last_used_ > std::chrono::seconds(1);
    last_used_ = now;
    if (handle_ && !(idle && peer_has_closed()))
        return idle || !handle_;
    if (in_transaction_) {
        close();
        throw DbError(CR_SERVER_LOST, "the connection was lost inside a transaction");
    }
    open();
    return true;
}

void Connection::require_cp1251()
{
    // The library follows the session's character set as the server reports its changes, so
    // this costs no round trip. A session that left cp1251 is dropped: the next statement
    // connects again, and says cp1251 again.
    const char *name = mysql_character_set_name(handle_.get());
    if (name && std::strcmp(name, charset) == 0)
        return;
    const std::string text = std::string("the connection talks ") + (name ? name : "no known character set") +
                             ", not cp1251: statement not sent";
    close();
    throw DbError(CR_CANT_READ_CHARSET, text);
}

QByteArray Connection::bind(std::string_view sql, std::span<const QByteArrayView> values) const
{
    // A statement missing a value would run with a stray "?" (or a value would go nowhere):
    // it is refused before it reaches the server.
    const auto marks = std::count(sql.begin(), sql.end(), '?');
    if (size_t(marks) != values.size())
        throw DbError(CR_PARAMS_NOT_BOUND, "the statement has " + std::to_string(marks) + " placeholders and " +
                                               std::to_string(values.size()) + " values");
    qsizetype room = qsizetype(sql.size());
    for (QByteArrayView value : values)
        room += value.size() * 2 + 2;
    QByteArray statement(room, Qt::Uninitialized);
    char *out = statement.data();
    auto value = values.begin();
    size_t start = 0;
    for (size_t mark = sql.find('?'); mark != std::string_view::npos && value != values.end();
         mark = sql.find('?', start), ++value) {
        out = std::copy(sql.begin() + start, sql.begin() + mark, out);
        *out++ = '\'';
        out += mysql_real_escape_string(handle_.get(), out, value->data(), static_cast<unsigned long>(value->size()));
        *out++ = '\'';
        start = mark + 1;
    }
    out = std::copy(sql.begin() + start, sql.end(), out);
    statement.truncate(out - statement.constData());
    return statement;
}

DbError Connection::failure()
{
    const unsigned code = mysql_errno(handle_.get());
    DbError error(code, mysql_error(handle_.get()));
    if (metrics_)
        metrics_->count_failed_statement();
    // The next statement opens a new connection instead of failing on a dead one for ever.
    if (code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_SERVER_LOST_EXTENDED)
        close();
    last_used_ = {}; // after a failure the next statement looks at the socket first
    return error;
}

void Connection::queue(std::string_view sql, std::initializer_list<QByteArrayView> values)
{
    queue(sql, std::span<const QByteArrayView>(values.begin(), values.size()));
}

void Connection::queue(std::string_view sql, std::span<const QByteArrayView> values)
{
    check_thread("Connection::queue");
    if (!in_transaction_ || !handle_)
        throw DbError(CR_SERVER_LOST, "statements are queued only inside a transaction on an open connection");
    if (values.size() > 0)
        require_cp1251();
    queued_ += bind(sql, values);
    if (!queued_.endsWith(';'))
        queued_ += ';';
    if (queued_.size() > queue_limit)
        send_queued();
}

void Connection::send_queued()
{
    check_thread("Connection::send_queued");
    if (queued_.isEmpty())
        return;
    const QByteArray statements = std::exchange(queued_, {});
    if (!in_transaction_ || !handle_)
        throw DbError(CR_SERVER_LOST, "the connection was lost inside a transaction");
    last_used_ = std::chrono::steady_clock::now();
    send_together(statements);
}

void Connection::send_together(const QByteArray &statements)
{
    // The session takes several statements in one text only for this round trip: a statement
    // of ours that went wrong some day could then never carry a second one along.
    st_mysql *handle = handle_.get();
    if (mysql_set_server_option(handle, MYSQL_OPTION_MULTI_STATEMENTS_ON) != 0)
        fail();
    int status = mysql_real_query(handle, statements.constData(), static_cast<unsigned long>(statements.size()));
    while (status == 0) {
        if (mysql_field_count(handle) > 0)
            mysql_free_result(mysql_store_result(handle));
        status = mysql_next_result(handle); // 0: another answer, -1: the last one was read
    }
    std::optional<DbError> failed;
    if (status > 0)
        failed = failure();
    if (handle_ && mysql_set_server_option(handle_.get(), MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0 && !failed)
        failed = failure();
    if (failed)
        throw *failed;
}

void Connection::run(const QByteArray &statement)
{
    if (mysql_real_query(handle_.get(), statement.constData(), static_cast<unsigned long>(statement.size())) != 0)
        fail();
}

void Connection::execute(std::string_view sql, std::initializer_list<QByteArrayView> values)
{
    execute(sql, std::span<const QByteArrayView>(values.begin(), values.size()));
}

void Connection::execute(std::string_view sql, std::span<const QByteArrayView> values)
{
    check_thread("Connection::execute");
    with_one_retry([&] {
        if (values.size() > 0)
            require_cp1251();
        run(bind(sql, values));
        affected_rows_ = mysql_affected_rows(handle_.get());
        if (mysql_field_count(handle_.get()) > 0)
            mysql_free_result(mysql_store_result(handle_.get()));
    });
}

void Connection::with_one_retry(const std::function<void()> &statement)
{
    const bool looked = ensure_open();
    try {
        statement();
    } catch (const DbError &error) {
        // A server that restarted within the last second was not looked for before the
        // statement: a session it dropped is opened again once, outside a transaction. The
        // program's statements may all run twice (see Mirror).
        const bool dropped = error.code() == CR_SERVER_GONE_ERROR || error.code() == CR_SERVER_LOST;
        if (looked || in_transaction_ || !dropped)
            throw;
        open();
        statement();
    }
}

std::vector<Row> Connection::select(std::string_view sql, std::initializer_list<QByteArrayView> values)
{
    return select(sql, std::span<const QByteArrayView>(values.begin(), values.size()));
}

std::vector<Row> Connection::select(std::string_view sql, std::span<const QByteArrayView> values)
{
    check_thread("Connection::select");
    std::vector<Row> rows;
    with_one_retry([&] {
        if (values.size() > 0)
            require_cp1251();
        run(bind(sql, values));
        MYSQL_RES *result = mysql_store_result(handle_.get());
        if (!result) {
            if (mysql_errno(handle_.get()) != 0)
                fail();
            return;
        }
        const unsigned columns = mysql_num_fields(result);
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            const unsigned long *lengths = mysql_fetch_lengths(result);
            Row &out = rows.emplace_back();
            for (unsigned i = 0; i < columns; ++i)
                out.push_back(row[i] ? std::optional(QByteArray(row[i], qsizetype(lengths[i]))) : std::nullopt);
        }
        mysql_free_result(result);
    });
    return rows;
}

} // namespace qvt
