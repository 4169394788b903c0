#include "feed/feed_listener.h"

#include "feed/feed_connection.h"

#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvt {

// The listening socket, on every local address (IPv6 and IPv4 alike), read by our own accept
// loop: out of descriptors, accept fails until some are free, and the loop must rest instead of
// spinning or giving up.
class FeedListener::Server {
public:
    explicit Server(FeedListener *owner) : owner_(owner) {}
    ~Server() { close(); }

    void listen(quint16 port)
    {
        close();
        fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ >= 0) {
            const int off = 0;
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            sockaddr_in6 any{};
            any.sin6_family = AF_INET6;
            any.sin6_port = htons(port);
            if (!bind_and_listen(reinterpret_cast<sockaddr *>(&any), sizeof any))
                close();
        }
        if (fd_ < 0) { // no IPv6 here: IPv4 alone
            fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_port = htons(port);
            if (fd_ < 0 || !bind_and_listen(reinterpret_cast<sockaddr *>(&any), sizeof any)) {
                const QString reason = QString::fromLocal8Bit(std::strerror(errno));
                close();
                throw ListenError(QStringLiteral("port %1 (all addresses)").arg(port), reason);
            }
        }
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, owner_, [this] { accept_waiting(); });
    }
    bool is_listening() const { return fd_ >= 0; }
    quint16 port() const
    {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return 0;
        return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port
                                                   : reinterpret_cast<sockaddr_in *>(&address)->sin_port);
    }
    void pause(bool paused)
    {
        if (notifier_)
            notifier_->setEnabled(!paused);
    }

private:
    bool bind_and_listen(const sockaddr *address, socklen_t size)
    {
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // A burst of connects must not overflow the kernel's queue: the overflow is dropped
        // and waits out the peer's retransmission, or is lost.
        return ::bind(fd_, address, size) == 0 && ::listen(fd_, 1024) == 0;
    }
    void accept_waiting()
    {
        for (;;) {
            const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection >= 0) {
                owner_->accept(connection);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                owner_->on_accept_error(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
    }
    void close()
    {
        notifier_.reset();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    FeedListener *owner_;
    int fd_ = -1;
    QString error_; // why the last listen failed
    std::unique_ptr<QSocketNotifier> notifier_;
};

ConnectionLimits ConnectionLimits::from_descriptor_limit()
{
    ConnectionLimits limits;
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY)
        limits.total = int(std::clamp<rlim_t>(
            descriptors.rlim_cur > rlim_t(reserved) ? descriptors.rlim_cur - reserved : 0, 4, rlim_t(limits.total)));
    limits.per_peer = std::min(limits.per_peer, limits.total);
    return limits;
}

FeedListener::FeedListener(QObject *parent) : QObject(parent), server_(std::make_unique<Server>(this)) {}

bool FeedListener::is_open() const { return server_->is_listening(); }

quint16 FeedListener::port() const { return server_->port(); }

void FeedListener::on_accept_error(const QString &error)
{
    // Out of descriptors (or memory) it is only a matter of time until some are free again:
    // rest instead of spinning on the failing accept, then go on.
    server_->pause(true);
    emit accept_failed(error);
    QTimer::singleShot(accept_pause_ms, this, [this] { server_->pause(false); });
}

int FeedListener::connections_from(const QHostAddress &peer) const
{
    int count = 0;
    for (auto it = lookups_.cbegin(); it != lookups_.cend(); ++it)
        if (PeerAllowList::plain(it.key()->peer()) == peer)
            ++count;
    return count;
}

FeedListener::~FeedListener() { drop_all(); }

void FeedListener::open(std::int32_t port)
{
    thread_check_.check("FeedListener::open");
    if (port < 0 || port > 65535)
        throw ListenError(QStringLiteral("port %1").arg(port), QStringLiteral("out of the range 0-65535"));
    server_->listen(quint16(port));
}

void FeedListener::accept(qintptr descriptor)
{
    thread_check_.check("FeedListener::accept");
    auto *connection = new FeedConnection(descriptor, this);
    const QHostAddress peer = PeerAllowList::plain(connection->peer());
    std::optional<Refusal> refusal;
    if (peer.isNull() || !allow_.allows(peer))
        refusal = Refusal::NotAllowed;
    else if (lookups_.size() >= limits_.total)
        refusal = Refusal::TooMany;
    else if (connections_from(peer) >= limits_.per_peer)
        refusal = Refusal::TooManyFromPeer;
    if (refusal) {
        delete connection;
        metrics_->count_refused();
        emit refused(peer, *refusal);
        return;
    }
    connect(connection, &FeedConnection::readable, this, [this, connection] { read(connection); });
    // The name is looked up off the event loop; the connection is not read until it answers,
    // so "connected" always comes first and a slow resolver freezes nothing.
    lookups_[connection] = QHostInfo::lookupHost(
        peer.toString(), this, [this, connection](const QHostInfo &info) { on_named(connection, info.hostName()); });
}

void FeedListener::on_named(FeedConnection *connection, const QString &host)
{
    thread_check_.check("FeedListener::on_named");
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
    thread_check_.check("FeedListener::read");
    connection->watch(false);
    const QByteArray text = connection->read_waiting();
    if (!text.isEmpty())
        emit text_received(text);
    if (!lookups_.contains(connection))
        return; // dropped while the text was handled
    switch (connection->end()) {
    case FeedConnection::End::None: connection->watch(true); break;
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
    thread_check_.check("FeedListener::release");
    const int lookup = lookups_.take(connection);
    if (lookup >= 0)
        QHostInfo::abortHostLookup(lookup);
    connection->disconnect(this);
    connection->watch(false);
    connection->deleteLater();
}

void FeedListener::drop_all()
{
    thread_check_.check("FeedListener::drop_all");
    const auto connections = lookups_.keys();
    for (FeedConnection *connection : connections)
        release(connection);
}

} // namespace qvt
