/*
 * Wraps each incoming descriptor in a GuardedSocket and counts it from a successful takeover until
 * the socket is destroyed, closing newcomers while the count is full.
 */
#include "web/guarded_listener.h"

#include "web/guarded_socket.h"

#include <unistd.h>

void GuardedListener::incomingConnection(qintptr descriptor)
{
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
    ++open_;
    connect(socket, &QObject::destroyed, this, [this] { --open_; });
    addPendingConnection(socket);
}
