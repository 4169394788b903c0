#pragma once
// One visitor's connection, held to what a page view needs. Anyone who can reach the port may
// connect: a request larger than any browser sends, or a connection that neither completes a
// request nor reads its answer for a while, is closed, so that a stuck or hostile client holds
// no memory or socket for long.
#include <QTcpSocket>
#include <QTimer>

class GuardedSocket : public QTcpSocket {
    Q_OBJECT
public:
    static constexpr qint64 max_request_bytes = 32 * 1024;
    static constexpr int idle_ms = 20000;

    explicit GuardedSocket(QObject *parent = nullptr);

    // A whole request has arrived: the next one starts with a clean count.
    void request_done();

private:
    void count_arrival();
    void drop();

    QTimer idle_;
    qint64 request_bytes_ = 0;
};
