/*
 * Drains a socket on request and remembers how it ended. The owner calls watch(true), gets
 * readable(), then calls read_waiting() for the bytes and looks at end(). Once end_ leaves None it
 * stays put: watch() can no longer enable the notifier, and later reads return empty.
 */
#include "feed/feed_connection.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace qvt {

FeedConnection::FeedConnection(qintptr descriptor, QObject *parent)
    : QObject(parent), fd_(int(descriptor)),
      notifier_(std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read))
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    // On failure peer_ stays a null address, which FeedListener::accept refuses.
    if (::getpeername(fd_, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        peer_.setAddress(reinterpret_cast<sockaddr *>(&address));
    notifier_->setEnabled(false);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &FeedConnection::readable);
}

FeedConnection::~FeedConnection()
{
    notifier_.reset();
    ::close(fd_);
}

void FeedConnection::watch(bool on) { notifier_->setEnabled(on && end_ == End::None); }

QByteArray FeedConnection::read_waiting()
{
    thread_check_.check("FeedConnection::read_waiting");
    QByteArray text;
    char buffer[65536];
    while (end_ == End::None && text.size() < max_read) {
        // Capping the request keeps text from passing max_read: sixteen full 65536-byte reads
        // reach 1048576 exactly and end the loop.
        const size_t room = std::min(sizeof buffer, size_t(max_read - text.size()));
        const ssize_t n = ::recv(fd_, buffer, room, MSG_DONTWAIT);
        if (n > 0) {
            text.append(buffer, qsizetype(n));
        } else if (n == 0) {
            end_ = End::Closed;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else {
            end_ = End::Failed;
            error_ = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    // A socket at its end stays readable, so an enabled notifier would fire again and again. Bytes
    // read before the end are still returned.
    if (end_ != End::None)
        notifier_->setEnabled(false);
    return text;
}

} // namespace qvt
