#include "web/http/guarded_socket.h"

namespace qvt {

GuardedSocket::GuardedSocket(QObject *parent) : QTcpSocket(parent)
{
    // Connected before the HTTP server connects its own reader, so it sees each arrival first.
    connect(this, &QTcpSocket::readyRead, this, &GuardedSocket::count_arrival);
    connect(this, &QTcpSocket::bytesWritten, this, [this] {
        idle_.start();
        write_waiting();
    });
    // Beyond the request being parsed, nothing piles up unread.
    setReadBufferSize(max_request_bytes * 2);
    idle_.setSingleShot(true);
    idle_.setInterval(idle_ms);
    connect(&idle_, &QTimer::timeout, this, &GuardedSocket::drop);
    idle_.start();
}

bool GuardedSocket::request_done()
{
    request_bytes_ = 0;
    idle_.start();
    return ++requests_ >= max_requests || old_http_;
}

void GuardedSocket::when_writable(std::function<bool()> answer)
{
    thread_.check("GuardedSocket::when_writable");
    if (waiting_.isEmpty() && bytesToWrite() <= max_unsent_bytes) {
        if (!answer())
            waiting_.append(std::move(answer));
        return;
    }
    if (waiting_.size() >= max_waiting) {
        drop();
        return;
    }
    waiting_.append(std::move(answer));
}

void GuardedSocket::write_waiting()
{
    thread_.check("GuardedSocket::write_waiting");
    while (!waiting_.isEmpty() && bytesToWrite() <= max_unsent_bytes && state() == ConnectedState) {
        std::function<bool()> answer = waiting_.takeFirst();
        if (!answer()) {
            waiting_.prepend(std::move(answer));
            return;
        }
    }
}

void GuardedSocket::count_arrival()
{
    thread_.check("GuardedSocket::count_arrival");
    // The parser does not tell the protocol's version; a request line that names 1.0 does.
    if (!old_http_ && peek(bytesAvailable()).contains(" HTTP/1.0\r\n"))
        old_http_ = true;
    request_bytes_ += bytesAvailable();
    if (request_bytes_ <= max_request_bytes)
        return;
    // The server's reader must not take these bytes in: it would keep them all.
    disconnect(this, &QTcpSocket::readyRead, nullptr, nullptr);
    drop();
}

void GuardedSocket::drop()
{
    waiting_.clear();
    idle_.stop();
    abort();
    deleteLater();
}

} // namespace qvt
