#pragma once
// The TCP listener the game server connects to. It listens on every local address, takes any
// number of connections from allowed peers, and never sends anything. Each read takes all the
// text waiting on a connection as one message: the game server sends one message per write and
// there is no framing to go by.
#include "feed/listen_error.h"
#include "feed/peer_allow_list.h"
#include "metrics/metrics.h"
#include "text/thread_check.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <memory>

namespace qvt {

class FeedConnection;

// How many game-server connections are held at once. A game server needs one; the caps keep a
// flood of idle connections from using up the descriptors that the database, the log, name
// lookups and the web page need.
struct ConnectionLimits {
    int per_peer = 16;
    int total = 256;
    // Descriptors left for everything but the feed's connections.
    static constexpr int reserved = 64;
    // From the descriptor limit in force: total is at most 256, and at most the limit less the
    // reserve, but never below 4.
    static ConnectionLimits from_descriptor_limit();
};

class FeedListener : public QObject {
    Q_OBJECT
public:
    enum class Refusal { NotAllowed, TooManyFromPeer, TooMany };

    explicit FeedListener(QObject *parent = nullptr);
    ~FeedListener() override;

    void set_limits(ConnectionLimits limits) { limits_ = limits; }
    ConnectionLimits limits() const { return limits_; }
    // How long accepting rests after the system refused an accept (out of descriptors...).
    static constexpr int accept_pause_ms = 250;

    void set_allow_list(const PeerAllowList &allow) { allow_ = allow; }
    // Where the refused connections are counted: the listener's own figures until the station
    // hands it the ones /metrics shows.
    void count_into(std::shared_ptr<Metrics> metrics) { metrics_ = std::move(metrics); }
    // Throws ListenError when the port cannot be taken (in use, out of range).
    void open(std::int32_t port);
    bool is_open() const;
    quint16 port() const;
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
    // peer is null when the peer's address could not be read (it reset before it was taken).
    void refused(const QHostAddress &peer, FeedListener::Refusal why);
    // The system refused to accept (error is its text); accepting rests, then goes on.
    void accept_failed(const QString &error);

private:
    class Server;
    void accept(qintptr descriptor);
    void on_named(FeedConnection *connection, const QString &host);
    void read(FeedConnection *connection);
    void release(FeedConnection *connection);
    void on_accept_error(const QString &error);
    int connections_from(const QHostAddress &peer) const;

    std::unique_ptr<Server> server_;
    PeerAllowList allow_;
    ConnectionLimits limits_ = ConnectionLimits::from_descriptor_limit();
    std::shared_ptr<Metrics> metrics_ = std::make_shared<Metrics>();
    QHash<FeedConnection *, int> lookups_; // open connections, with their pending lookup (-1: named)
    ThreadCheck thread_check_;             // the main thread
};

} // namespace qvt
