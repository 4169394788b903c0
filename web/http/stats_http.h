#pragma once
// The HTTP side of the statistics server, living on the server's own thread: Qt's request
// parser, our guarded connections, and the routes. Answers are written whole in one write.
// An answer that needs a figure never read is held, never waited for on this thread: its
// connection keeps it (GuardedSocket) and it is made again each time a read is over, until it
// can be, or KeptReads::first_wait_ms have passed (503).
#include "feed/listen_error.h"
#include "metrics/metrics.h"
#include "text/thread_check.h"
#include "web/http/http_routes.h"

#include <QAbstractHttpServer>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QPointer>
#include <QTimer>

namespace qvt {

class GuardedListener;
class GuardedSocket;

class StatsHttp : public QAbstractHttpServer {
    Q_OBJECT
public:
    // The routes outlive the server: it stops listening to their reads when it goes.
    explicit StatsHttp(HttpRoutes &routes, std::shared_ptr<Metrics> metrics = {}, QObject *parent = nullptr);
    ~StatsHttp() override;

    // The port listened on, or 0 when the address and port cannot be had.
    // error, if given, gets the system's reason on failure.
    quint16 listen_on(const QHostAddress &address, quint16 port); // throws ListenError
    // Names beside localhost and IP literals that the Host header may give (lower case).
    void set_host_names(QList<QByteArray> names) { host_names_ = std::move(names); }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    ThreadCheck thread_; // the server's: it is made there
    // Whether the answer was written: false while it waits for a read.
    bool write_answer(QTcpSocket *socket, QHttpServerRequest::Method method, const QString &path,
                      const QUrlQuery &query, const LanguageAsk &language, bool host_ok, bool close,
                      const QDeadlineTimer &waiting);
    void resume_held();

    std::shared_ptr<Metrics> metrics_;
    QList<QByteArray> host_names_;
    HttpRoutes &routes_;
    QList<QPointer<GuardedSocket>> held_; // connections whose next answer waits for a read
    QTimer held_check_;                   // while any is held: their waits end on time
};

} // namespace qvt
