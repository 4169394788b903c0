#pragma once
// One game server's connection, read straight from its socket so that a reset by the peer, a
// plain close and a failed read can be told apart (a QTcpSocket reports a reset as a close).
#include "text/thread_check.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace qvt {

class FeedConnection : public QObject {
    Q_OBJECT
public:
    enum class End { None, Closed, Failed };

    // descriptor: an accepted socket, already non-blocking and closed on exec.
    FeedConnection(qintptr descriptor, QObject *parent = nullptr);
    ~FeedConnection() override; // closes the socket

    QHostAddress peer() const { return peer_; }
    // Read events come only while watching; a connection is not watched while its last
    // text is being handled, so handlers never run inside each other for one connection.
    void watch(bool on);

    // Takes the bytes waiting now, up to max_read bytes: a peer that streams faster than we
    // read must not keep the event loop inside one read; the rest is the next read. Sets end()
    // when the peer closed, or the connection broke (error() then holds the system's text).
    QByteArray read_waiting();
    // Far above any real message: the game server's are a few dozen bytes.
    static constexpr qsizetype max_read = 1 << 20;
    End end() const { return end_; }
    QString error() const { return error_; }

signals:
    void readable();

private:
    int fd_;
    QHostAddress peer_;
    // Ours alone, and gone before the descriptor it watches is closed.
    std::unique_ptr<QSocketNotifier> notifier_;
    End end_ = End::None;
    QString error_;
    ThreadCheck thread_check_; // the main thread
};

} // namespace qvt
