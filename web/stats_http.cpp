/*
 * Passes each parsed request to the routes and writes the reply to its socket in one piece.
 * listen_on() attaches the listener that feeds handleRequest(), which also counts the reply's
 * status when metrics are kept.
 */
#include "web/stats_http.h"

#include "web/guarded_listener.h"
#include "web/guarded_socket.h"

#include <QHttpServerRequest>

// metrics is copied first and moved second: metrics_ is declared before routes_, so it is set
// while the pointer is still whole.
StatsHttp::StatsHttp(DbSettings settings, const LiveStatus &live, std::shared_ptr<Metrics> metrics, QObject *parent)
    : QAbstractHttpServer(parent), metrics_(metrics), routes_(std::move(settings), live, std::move(metrics))
{
}

quint16 StatsHttp::listen_on(const QHostAddress &address, quint16 port, QString *error)
{
    auto *listener = new GuardedListener(this);
    if (!listener->listen(address, port)) {
        if (error)
            *error = listener->errorString();
        delete listener;
        return 0;
    }
    bind(listener);
    return listener->serverPort();
}

bool StatsHttp::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    if (auto *guarded = qobject_cast<GuardedSocket *>(socket))
        guarded->request_done();
    const auto method = request.method();
    const bool head = method == QHttpServerRequest::Method::Head;
    const HttpReply reply =
        routes_.answer(head || method == QHttpServerRequest::Method::Get, request.url().path(), request.query());
    if (metrics_)
        metrics_->count_request(reply.status);
    const bool close = request.value("connection").trimmed().compare("close", Qt::CaseInsensitive) == 0;
    socket->write(reply.serialize(head, close));
    // disconnectFromHost() lets the bytes already queued go out before it closes, so it has to
    // follow the write.
    if (close)
        socket->disconnectFromHost();
    return true;
}

void StatsHttp::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    // Not reached: every request is answered above.
    socket->disconnectFromHost();
}
