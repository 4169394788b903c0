#pragma once
// One visitor's connection, held to what a page view needs. Anyone who can reach the port may
// connect: a request larger than any browser sends, or a connection that neither completes a
// request nor reads its answer for a while, is closed, so that a stuck or hostile client holds
// no memory or socket for long. A client that sends requests without reading the answers gets
// no further answers while more than max_unsent_bytes wait to be sent: its requests wait as a
// few bytes each, and past max_waiting of them it is closed, so memory stays flat under a
// pipelining flood. An answer waiting for the database holds the connection's later answers
// the same way. A connection serves at most max_requests; one speaking HTTP/1.0 ends
// after its first answer.
#include "text/thread_check.h"
#include <QList>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

namespace qvt {

class GuardedSocket : public QTcpSocket {
    Q_OBJECT
public:
    static constexpr qint64 max_request_bytes = 32 * 1024;
    static constexpr qint64 max_unsent_bytes = 256 * 1024;
    static constexpr int max_waiting = 32;
    static constexpr int max_requests = 100;
    static constexpr int idle_ms = 20000;

    explicit GuardedSocket(QObject *parent = nullptr);

    // A whole request has arrived: the next one starts with a clean count. Returns whether the
    // connection ends with this request's answer (its last allowed request, or HTTP/1.0).
    bool request_done();
    // Runs `answer` (which writes one answer and returns true, or returns false when its
    // answer is not ready) now, or once the answers before it have gone out. An answer not ready
    // holds the later ones of the connection, in order, until resume() finds it ready.
    void when_writable(std::function<bool()> answer);
    // Tries the answers held again.
    void resume() { write_waiting(); }

private:
    ThreadCheck thread_; // the server's
    void count_arrival();
    void write_waiting();
    void drop();

    QTimer idle_;
    qint64 request_bytes_ = 0;
    int requests_ = 0;
    bool old_http_ = false;
    QList<std::function<bool()>> waiting_;
};

} // namespace qvt
