#include "feed/feed_listener.h"

#include <QHostInfo>
#include <QTcpSocket>
#include <QTimer>

FeedListener::FeedListener(QObject *parent) : QObject(parent)
{
    server_.setMaxPendingConnections(5);
    connect(&server_, &QTcpServer::newConnection, this, &FeedListener::accept_pending);
}

FeedListener::~FeedListener()
{
    drop_all();
}

bool FeedListener::open(std::int32_t port)
{
    if (port < 0 || port > 65535)
        return false;
    return server_.listen(QHostAddress::Any, quint16(port));
}

void FeedListener::accept_pending()
{
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        if (!allow_.allows(socket->peerAddress())) {
            emit refused(PeerAllowList::plain(socket->peerAddress()));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        State &state = connections_[socket];
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { finish(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { on_error(socket); });
        // The name is looked up off the event loop; the connection's reads wait for it, so the
        // "connected" report always comes first and a slow resolver freezes nothing.
        state.lookup_id = QHostInfo::lookupHost(socket->peerAddress().toString(), this,
                                                [this, socket](const QHostInfo &info) {
                                                    on_named(socket, info.hostName());
                                                });
    }
}

void FeedListener::on_named(QTcpSocket *socket, const QString &host)
{
    auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    it->named = true;
    it->lookup_id = -1;
    // A failed reverse lookup hands back the numeric address: that is no name.
    QHostAddress numeric;
    emit connected(numeric.setAddress(host) ? QByteArray() : host.toLatin1());
    if (!connections_.contains(socket))
        return;
    if (socket->bytesAvailable() > 0)
        read(socket);
    if (connections_.contains(socket) && connections_[socket].ended)
        finish(socket);
}

void FeedListener::read(QTcpSocket *socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end() || !it->named)
        return;
    const QByteArray text = socket->readAll();
    if (!text.isEmpty())
        emit text_received(text);
    // Text that came while a modal box ran inside the handler raises no new signal: fetch it.
    if (connections_.contains(socket) && socket->bytesAvailable() > 0)
        QTimer::singleShot(0, socket, [this, socket] { read(socket); });
}

void FeedListener::on_error(QTcpSocket *socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    // A plain close by the peer is reported through disconnected(); anything else is a fault.
    if (socket->error() != QAbstractSocket::RemoteHostClosedError && it->error.isEmpty())
        it->error = socket->errorString();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        finish(socket);
}

void FeedListener::finish(QTcpSocket *socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    if (!it->named) {
        it->ended = true;
        return;
    }
    // Text that arrived just before the close is still a message.
    if (socket->bytesAvailable() > 0)
        read(socket);
    const QString error = connections_.value(socket).error;
    release(socket);
    if (error.isEmpty())
        emit disconnected();
    else
        emit broken(error);
}

void FeedListener::release(QTcpSocket *socket)
{
    const State state = connections_.take(socket);
    if (state.lookup_id >= 0)
        QHostInfo::abortHostLookup(state.lookup_id);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void FeedListener::drop_all()
{
    const auto sockets = connections_.keys();
    for (QTcpSocket *socket : sockets)
        release(socket);
}
