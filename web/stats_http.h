#pragma once
// The HTTP side of the statistics server, living on the server's own thread: Qt's request
// parser, our guarded connections, and the routes. Answers are written whole in one write.
#include "feed/listen_error.h"
#include "web/stats_routes.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>

namespace qvt {

class GuardedListener;

class StatsHttp : public QAbstractHttpServer {
    Q_OBJECT
public:
    StatsHttp(DbSettings settings, const LiveStatus &live, std::shared_ptr<Metrics> metrics = {},
              QObject *parent = nullptr, PageOptions options = {});

    // The port listened on, or 0 when the address and port cannot be had.
    // error, if given, gets the system's reason on failure.
    quint16 listen_on(const QHostAddress &address, quint16 port); // throws ListenError
    // Names beside localhost and IP literals that the Host header may give (lower case).
    void set_host_names(QList<QByteArray> names) { host_names_ = std::move(names); }
    // See StatsRoutes::warm_up.
    void warm_up(std::function<void(qint64 ms)> done) { routes_.warm_up(std::move(done)); }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void write_answer(QTcpSocket *socket, QHttpServerRequest::Method method, const QString &path,
                      const QUrlQuery &query, bool host_ok, bool close);

    std::shared_ptr<Metrics> metrics_;
    QList<QByteArray> host_names_;
    StatsRoutes routes_;
};

} // namespace qvt
