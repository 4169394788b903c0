#include "web/http/guarded_listener.h"

#include "web/http/guarded_socket.h"

#include <QTimer>
#include <unistd.h>

namespace qvt {

namespace {

// An IPv4 visitor on a dual-stack socket arrives as ::ffff:a.b.c.d; it is the same visitor.
QString visitor(const QHostAddress &peer)
{
    bool v4 = false;
    const quint32 ip4 = peer.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : peer.toString();
}

} // namespace

GuardedListener::GuardedListener(QObject *parent) : QTcpServer(parent)
{
    connect(this, &QTcpServer::acceptError, this, &GuardedListener::rest_after_error);
}

GuardedListener::~GuardedListener()
{
    // Connections not yet taken are deleted by close(): while the counts they update still exist.
    close();
}

void GuardedListener::rest_after_error()
{
    pauseAccepting();
    QTimer::singleShot(accept_pause_ms, this, [this] { resumeAccepting(); });
}

void GuardedListener::incomingConnection(qintptr descriptor)
{
    thread_.check("GuardedListener::incomingConnection");
    if (open_ >= max_connections) {
        ::close(int(descriptor));
        return;
    }
    auto *socket = new GuardedSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return;
    }
    const QString address = visitor(socket->peerAddress());
    int &from_there = per_address_[address];
    if (from_there >= max_per_address) {
        delete socket; // closes the descriptor it took
        return;
    }
    ++from_there;
    ++open_;
    connect(socket, &QObject::destroyed, this, [this, address] {
        --open_;
        forget(address);
    });
    addPendingConnection(socket);
}

void GuardedListener::forget(const QString &address)
{
    auto it = per_address_.find(address);
    if (it == per_address_.end())
        return;
    if (*it <= 1)
        per_address_.erase(it);
    else
        --*it;
}

} // namespace qvt
