/*
 * Sends raw request bytes over one blocking TCP connection and parses one HTTP answer at a time.
 * Received bytes gather in a buffer; read_answer() cuts the headers and then the body off its
 * front, and fill() waits on the socket while the buffer is too short. Bytes past the answer stay
 * there for the next read.
 */
#include "tests/support/http_client.h"

#include <QElapsedTimer>

HttpClient::HttpClient(quint16 port, const QHostAddress &host, const QHostAddress &from)
{
    if (!from.isNull())
        socket_.bind(from);
    socket_.connectToHost(host, port);
    socket_.waitForConnected(5000);
}

void HttpClient::send(const QByteArray &bytes)
{
    socket_.write(bytes);
    socket_.waitForBytesWritten(5000);
}

bool HttpClient::fill(qsizetype size)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Read before the state check, so bytes that came just before the server closed still
        // count.
        buffer_ += socket_.readAll();
        if (buffer_.size() >= size)
            return true;
        if (socket_.state() != QAbstractSocket::ConnectedState || waited.elapsed() > 10000)
            return false;
        socket_.waitForReadyRead(200);
    }
}

HttpAnswer HttpClient::read_answer(bool head)
{
    HttpAnswer answer;
    qsizetype end = -1;
    while ((end = buffer_.indexOf("\r\n\r\n")) < 0)
        if (!fill(buffer_.size() + 1))
            return answer;
    const QList<QByteArray> lines = buffer_.left(end).split('\n');
    buffer_.remove(0, end + 4);
    const QList<QByteArray> status_line = lines.front().trimmed().split(' ');
    if (status_line.size() < 2)
        return answer;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            answer.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // An answer to HEAD may state a length though no body follows; waiting for that many bytes
    // would fail.
    const qsizetype length = head ? 0 : answer.header("content-length").toLongLong();
    if (!fill(length))
        return answer;
    answer.body = buffer_.left(length);
    buffer_.remove(0, length);
    // Set last, so an answer whose body falls short keeps status 0.
    answer.status = status_line[1].toInt();
    return answer;
}

HttpAnswer HttpClient::request(const QByteArray &method, const QByteArray &target, const QByteArray &extra_headers)
{
    send(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers + "\r\n");
    return read_answer(method == "HEAD");
}

bool HttpClient::wait_closed(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (socket_.state() == QAbstractSocket::ConnectedState && waited.elapsed() < ms) {
        // The wait lets the socket notice the close without a running event loop.
        socket_.waitForReadyRead(100);
        buffer_ += socket_.readAll();
    }
    return socket_.state() != QAbstractSocket::ConnectedState;
}
