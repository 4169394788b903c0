#include "web/guarded_socket.h"

GuardedSocket::GuardedSocket(QObject *parent) : QTcpSocket(parent)
{
    // Connected before the HTTP server connects its own reader, so it sees each arrival first.
    connect(this, &QTcpSocket::readyRead, this, &GuardedSocket::count_arrival);
    connect(this, &QTcpSocket::bytesWritten, this, [this] { idle_.start(); });
    // Beyond the request being parsed, nothing piles up unread.
    setReadBufferSize(max_request_bytes * 2);
    idle_.setSingleShot(true);
    idle_.setInterval(idle_ms);
    connect(&idle_, &QTimer::timeout, this, &GuardedSocket::drop);
    idle_.start();
}

void GuardedSocket::request_done()
{
    request_bytes_ = 0;
    idle_.start();
}

void GuardedSocket::count_arrival()
{
    request_bytes_ += bytesAvailable();
    if (request_bytes_ <= max_request_bytes)
        return;
    // The server's reader must not take these bytes in: it would keep them all.
    disconnect(this, &QTcpSocket::readyRead, nullptr, nullptr);
    drop();
}

void GuardedSocket::drop()
{
    idle_.stop();
    abort();
    deleteLater();
}
