#pragma once
// The statistics server's listening socket: hands out GuardedSocket connections, at most
// max_connections at once; past that a new connection is closed at once, so that visitors can
// never take all of the program's file descriptors from the feed listener and the database.
#include <QTcpServer>

class GuardedListener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int max_connections = 64;

    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    int open_ = 0;
};
