#include "db/connection.h"

#include <QDateTime>
#include <algorithm>
#include <errmsg.h>
#include <mysql.h>
#include <sys/socket.h>

void Connection::Closer::operator()(st_mysql *handle) const
{
    mysql_close(handle);
}

Connection::Connection(DbSettings settings) : settings_(std::move(settings)) {}

Connection::~Connection() = default;

void Connection::close()
{
    adopt(nullptr);
}

void Connection::adopt(std::unique_ptr<st_mysql, Closer> handle)
{
    std::lock_guard lock(socket_mutex_);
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
    ensure_open();
    if (offset_generation_ == generation_)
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
    return offset_ms_;
}

void Connection::open()
{
    close();
    std::unique_ptr<st_mysql, Closer> handle(mysql_init(nullptr));
    if (!handle)
        throw DbError(CR_OUT_OF_MEMORY, "out of memory");
    mysql_optionsv(handle.get(), MYSQL_SET_CHARSET_NAME, "cp1251");
    mysql_optionsv(handle.get(), MYSQL_OPT_CONNECT_TIMEOUT, &settings_.connect_timeout_s);
    mysql_optionsv(handle.get(), MYSQL_OPT_READ_TIMEOUT, &settings_.read_timeout_s);
    mysql_optionsv(handle.get(), MYSQL_OPT_WRITE_TIMEOUT, &settings_.write_timeout_s);
    const char *socket = settings_.unix_socket.isEmpty() ? nullptr : settings_.unix_socket.constData();
    if (!mysql_real_connect(handle.get(), settings_.host.constData(), settings_.user.constData(),
                            settings_.password.constData(), settings_.database.constData(),
                            settings_.port, socket, 0))
        throw DbError(mysql_errno(handle.get()), mysql_error(handle.get()));
    adopt(std::move(handle));
}

bool Connection::peer_has_closed() const
{
    // A server that restarted or dropped us has closed its end (and may have left a last error
    // packet): a peek costs no round trip and spares the statement a certain failure.
    char byte = 0;
    const auto n = ::recv(mysql_get_socket(handle_.get()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n >= 0;
}

void Connection::ensure_open()
{
    if (!handle_ || peer_has_closed())
        open();
}

QByteArray Connection::bind(std::string_view sql, std::initializer_list<QByteArrayView> values) const
{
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

void Connection::fail()
{
    const unsigned code = mysql_errno(handle_.get());
    DbError error(code, mysql_error(handle_.get()));
    // The next statement opens a new connection instead of failing on a dead one for ever.
    if (code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_SERVER_LOST_EXTENDED)
        close();
    throw error;
}

void Connection::run(const QByteArray &statement)
{
    if (mysql_real_query(handle_.get(), statement.constData(), static_cast<unsigned long>(statement.size())) != 0)
        fail();
}

void Connection::execute(std::string_view sql, std::initializer_list<QByteArrayView> values)
{
    ensure_open();
    run(bind(sql, values));
    affected_rows_ = mysql_affected_rows(handle_.get());
    if (mysql_field_count(handle_.get()) > 0)
        mysql_free_result(mysql_store_result(handle_.get()));
}

std::vector<Row> Connection::select(std::string_view sql, std::initializer_list<QByteArrayView> values)
{
    ensure_open();
    run(bind(sql, values));
    MYSQL_RES *result = mysql_store_result(handle_.get());
    if (!result) {
        if (mysql_errno(handle_.get()) != 0)
            fail();
        return {};
    }
    std::vector<Row> rows;
    const unsigned columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long *lengths = mysql_fetch_lengths(result);
        Row &out = rows.emplace_back();
        for (unsigned i = 0; i < columns; ++i)
            out.push_back(row[i] ? std::optional(QByteArray(row[i], qsizetype(lengths[i]))) : std::nullopt);
    }
    mysql_free_result(result);
    return rows;
}
