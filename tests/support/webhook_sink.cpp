/*
 * Accepts local connections over plain TCP or TLS, gathers the bytes of each socket in its own
 * buffer, and cuts complete HTTP requests out of it. Each request is recorded first and answered
 * second, so the answer can depend on how many have arrived. An answer is a single write, a
 * delayed write, nothing at all, or an unending stream driven by a timer. Everything runs from
 * signals, so nothing moves unless the owning thread's event loop spins.
 */
#include "tests/support/webhook_sink.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

WebhookSink::WebhookSink(Mode mode, const QSslCertificate &certificate, const QSslKey &key) : mode_(mode)
{
    clock_.start();
    if (certificate.isNull()) {
        server_ = new QTcpServer(this);
    } else {
        auto *tls = new QSslServer(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(certificate);
        config.setPrivateKey(key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->setSslConfiguration(config);
        server_ = tls;
    }
    // No port is named, so the system picks a free one; url() reads it back through port() and is
    // meaningful only from here on.
    server_->listen(QHostAddress::LocalHost);
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, &WebhookSink::accepted);
}

QUrl WebhookSink::url(const QString &host) const
{
    return QUrl(QStringLiteral("%1://%2:%3/api/webhooks/42/%4")
                    .arg(QLatin1String(qobject_cast<QSslServer *>(server_) ? "https" : "http"), host)
                    .arg(port())
                    .arg(QString::fromLatin1(secret())));
}

void WebhookSink::accepted()
{
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ++closed_;
            // The buffer is keyed by the socket pointer, so it has to go before the socket does: a
            // later socket at the same address would otherwise inherit a half-read request.
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

void WebhookSink::readable(QTcpSocket *socket)
{
    QByteArray &buffer = buffers_[socket];
    buffer += socket->readAll();
    for (;;) {
        // TCP may deliver a request in pieces or several at once. Until the blank line arrives the
        // bytes stay buffered, and the loop goes on while whole requests remain.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Received request;
        // Splitting at the line feed leaves a carriage return on each line, which the trimmed()
        // calls below take off.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing header gives 0, so such a request has no body. When the body is still short,
        // the buffer is left whole and the head is parsed again on the next arrival.
        const qsizetype length = request.headers.value("content-length").toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        request.at_ms = clock_.elapsed();
        received_ << request;
        answer(socket);
    }
}

namespace {

const QByteArray chunked_head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";

// A piece of a body in HTTP's chunked coding.
QByteArray chunk(qsizetype size) { return QByteArray::number(size, 16) + "\r\n" + QByteArray(size, 'x') + "\r\n"; }

} // namespace

void WebhookSink::answer(QTcpSocket *socket)
{
    // The request being answered is already in received_. With normal_after_ at 2, requests one
    // and two follow the mode and the third is the first normal one.
    const bool normal = normal_after_ > 0 && received_.size() > normal_after_;
    const Mode mode = normal ? Mode::Normal : mode_;
    QByteArray reply;
    switch (mode) {
    case Mode::Silent: return;
    case Mode::Normal:
    case Mode::Slow: reply = "HTTP/1.1 204 No Content\r\n\r\n"; break;
    case Mode::TooMany:
        reply = "HTTP/1.1 429 Too Many Requests\r\nRetry-After: " + retry_after_ +
                "\r\nContent-Length: 2\r\nContent-Type: application/json\r\n\r\n{}";
        break;
    case Mode::Broken: reply = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"; break;
    case Mode::Redirect:
        reply = "HTTP/1.1 307 Temporary Redirect\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n";
        break;
    // The size goes out in hexadecimal: 65536 bytes become "10000", two line ends and the data,
    // 65545 bytes in all, which is what streamed_ grows by. No zero-sized chunk follows, so the
    // body never ends.
    case Mode::Endless: stream(socket, chunked_head, 0, chunk(64 * 1024)); return;
    case Mode::Trickle: stream(socket, chunked_head, 100, chunk(1)); return;
    case Mode::TrickleHead: stream(socket, "HTTP/1.1 200 OK\r\nX-Slow: ", 100, "x"); return;
    case Mode::EndlessHead: stream(socket, "HTTP/1.1 200 OK\r\nX-Long: ", 0, QByteArray(64 * 1024, 'x')); return;
    }
    if (mode == Mode::Slow) {
        // The socket is the timer's context, so an answer still waiting is dropped when the socket
        // is deleted.
        QTimer::singleShot(delay_ms_, socket, [socket, reply] { socket->write(reply); });
        return;
    }
    socket->write(reply);
}

void WebhookSink::stream(QTcpSocket *socket, const QByteArray &head, int every_ms, const QByteArray &piece)
{
    // Each piece is written once the last has left, so that the sink holds little itself.
    socket->write(head);
    // As a child of the socket, the timer ends with it. An interval of 0 fires on each pass of the
    // event loop, which leaves the client's reading to set the pace.
    auto *timer = new QTimer(socket);
    timer->setInterval(every_ms);
    connect(timer, &QTimer::timeout, socket, [this, socket, piece] {
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
            return;
        streamed_ += socket->write(piece);
    });
    timer->start();
}
