#pragma once
// The TCP listener the game server connects to. It listens on every local address, takes any
// number of connections from allowed peers, and never sends anything. Each read takes all the
// text waiting on a connection as one message: the game server sends one message per write and
// there is no framing to go by.
#include "feed/peer_allow_list.h"

#include <QHash>
#include <QObject>
#include <QTcpServer>

class FeedConnection;

class FeedListener : public QObject {
    Q_OBJECT
public:
    explicit FeedListener(QObject *parent = nullptr);
    ~FeedListener() override;

    void set_allow_list(const PeerAllowList &allow) { allow_ = allow; }
    // false when the port cannot be taken (in use, out of range).
    bool open(std::int32_t port);
    bool is_open() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }
    int connection_count() const { return int(lookups_.size()); }

    // Drops every connection without reporting its end: the program is going away.
    void drop_all();

signals:
    // host: the peer's name by reverse lookup, empty when it has none.
    void connected(const QByteArray &host);
    void text_received(const QByteArray &text);
    void disconnected();
    // The connection ended abnormally (reset, failed read); error is the system's text.
    void broken(const QString &error);
    void refused(const QHostAddress &peer);

private:
    class Server;
    void accept(qintptr descriptor);
    void on_named(FeedConnection *connection, const QString &host);
    void read(FeedConnection *connection);
    void release(FeedConnection *connection);

    std::unique_ptr<Server> owned_server_;
    QTcpServer &server_;
    PeerAllowList allow_;
    QHash<FeedConnection *, int> lookups_; // open connections, with their pending lookup (-1: named)
};
