#pragma once
// The statistics server's listening socket: hands out GuardedSocket connections, at most
// max_connections at once and max_per_address from any one address; past that a new
// connection is closed at once, so that visitors can never take all of the program's file
// descriptors from the feed listener and the database, nor one visitor lock out the others.
// When the system refuses an accept (out of descriptors...), accepting rests for
// accept_pause_ms instead of spinning or stopping for good.
#include "text/thread_check.h"
#include <QHash>
#include <QTcpServer>

namespace qvt {

class GuardedListener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int max_connections = 64;
    static constexpr int max_per_address = 8;
    static constexpr int accept_pause_ms = 250;

    explicit GuardedListener(QObject *parent = nullptr);
    ~GuardedListener() override;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    ThreadCheck thread_; // the server's
    void rest_after_error();
    void forget(const QString &address);

    int open_ = 0;
    QHash<QString, int> per_address_;
};

} // namespace qvt
