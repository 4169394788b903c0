#include "feed/feed_listener.h"

#include "feed/feed_connection.h"

#include <QHostInfo>

// Hands over each accepted socket as it is, instead of wrapping it in a QTcpSocket.
class FeedListener::Server : public QTcpServer {
public:
    explicit Server(FeedListener *owner) : owner_(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { owner_->accept(descriptor); }

private:
    FeedListener *owner_;
};

FeedListener::FeedListener(QObject *parent)
    : QObject(parent), owned_server_(std::make_unique<Server>(this)), server_(*owned_server_)
{
    // A burst of connects must not overflow the kernel's queue: the overflow is dropped and
    // waits out the peer's retransmission, or is lost.
    server_.setListenBacklogSize(1024);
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

void FeedListener::accept(qintptr descriptor)
{
    auto *connection = new FeedConnection(descriptor, this);
    const QHostAddress peer = PeerAllowList::plain(connection->peer());
    if (!allow_.allows(peer)) {
        delete connection;
        emit refused(peer);
        return;
    }
    connect(connection, &FeedConnection::readable, this, [this, connection] { read(connection); });
    // The name is looked up off the event loop; the connection is not read until it answers,
    // so "connected" always comes first and a slow resolver freezes nothing.
    lookups_[connection] = QHostInfo::lookupHost(peer.toString(), this, [this, connection](const QHostInfo &info) {
        on_named(connection, info.hostName());
    });
}

void FeedListener::on_named(FeedConnection *connection, const QString &host)
{
    if (!lookups_.contains(connection))
        return;
    lookups_[connection] = -1;
    // A failed reverse lookup hands back the numeric address: that is no name.
    QHostAddress numeric;
    emit connected(numeric.setAddress(host) ? QByteArray() : host.toLatin1());
    if (lookups_.contains(connection))
        connection->watch(true);
}

void FeedListener::read(FeedConnection *connection)
{
    connection->watch(false);
    const QByteArray text = connection->read_waiting();
    if (!text.isEmpty())
        emit text_received(text);
    if (!lookups_.contains(connection))
        return; // dropped while the text was handled
    switch (connection->end()) {
    case FeedConnection::End::None:
        connection->watch(true);
        break;
    case FeedConnection::End::Closed:
        release(connection);
        emit disconnected();
        break;
    case FeedConnection::End::Failed: {
        const QString error = connection->error();
        release(connection);
        emit broken(error);
        break;
    }
    }
}

void FeedListener::release(FeedConnection *connection)
{
    const int lookup = lookups_.take(connection);
    if (lookup >= 0)
        QHostInfo::abortHostLookup(lookup);
    connection->disconnect(this);
    connection->watch(false);
    connection->deleteLater();
}

void FeedListener::drop_all()
{
    const auto connections = lookups_.keys();
    for (FeedConnection *connection : connections)
        release(connection);
}
