#include "web/http/stats_http.h"

#include "web/http/guarded_listener.h"
#include "web/http/guarded_socket.h"
#include "web/http/host_check.h"
#include "web/reads/kept_reads.h"

#include <QHttpServerRequest>

namespace qvt {

StatsHttp::StatsHttp(HttpRoutes &routes, std::shared_ptr<Metrics> metrics, QObject *parent)
    : QAbstractHttpServer(parent), metrics_(std::move(metrics)), routes_(routes)
{
    // From a reads' thread: the held answers are tried again on this one.
    routes_.set_listener([this] { QMetaObject::invokeMethod(this, &StatsHttp::resume_held, Qt::QueuedConnection); });
    held_check_.setInterval(250);
    connect(&held_check_, &QTimer::timeout, this, &StatsHttp::resume_held);
}

StatsHttp::~StatsHttp() { routes_.set_listener({}); }

quint16 StatsHttp::listen_on(const QHostAddress &address, quint16 port)
{
    auto *listener = new GuardedListener(this);
    if (!listener->listen(address, port)) {
        const QString reason = listener->errorString();
        delete listener;
        throw ListenError(QStringLiteral("%1 port %2").arg(address.toString()).arg(port), reason);
    }
    bind(listener);
    return listener->serverPort();
}

bool StatsHttp::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    thread_.check("StatsHttp::handleRequest");
    auto *guarded = qobject_cast<GuardedSocket *>(socket);
    const bool last = guarded && guarded->request_done();
    const bool close = last || request.value("connection").trimmed().compare("close", Qt::CaseInsensitive) == 0;
    // Copied out: the parser reuses the request for the next one, and the answer may wait.
    // The wait starts when the request arrives, whatever answers go before it.
    auto answer = [this, socket, method = request.method(), path = request.url().path(), query = request.query(),
                   language = LanguageAsk{request.value("accept-language"), request.value("cookie")},
                   host_ok = host_allowed(request.value("host"), host_names_), close,
                   waiting = QDeadlineTimer(guarded ? KeptReads::first_wait_ms : 0)] {
        return write_answer(socket, method, path, query, language, host_ok, close, waiting);
    };
    if (guarded)
        guarded->when_writable(std::move(answer));
    else
        answer();
    return true;
}

bool StatsHttp::write_answer(QTcpSocket *socket, QHttpServerRequest::Method method, const QString &path,
                             const QUrlQuery &query, const LanguageAsk &language, bool host_ok, bool close,
                             const QDeadlineTimer &waiting)
{
    const bool head = method == QHttpServerRequest::Method::Head;
    const bool get = head || method == QHttpServerRequest::Method::Get;
    HttpReply reply;
    try {
        reply = host_ok ? routes_.answer(get, path, query, language, !waiting.hasExpired())
                        : routes_.misdirected(query, language);
    } catch (const ReadPending &) {
        auto *guarded = qobject_cast<GuardedSocket *>(socket);
        if (!held_.contains(guarded))
            held_.append(guarded);
        held_check_.start();
        return false;
    }
    if (metrics_)
        metrics_->count_request(reply.status);
    socket->write(reply.serialize(head, close));
    if (close)
        socket->disconnectFromHost();
    return true;
}

void StatsHttp::resume_held()
{
    thread_.check("StatsHttp::resume_held");
    // Each connection tries its held answer once; one still waiting puts itself back.
    const QList<QPointer<GuardedSocket>> held = std::exchange(held_, {});
    for (const QPointer<GuardedSocket> &socket : held)
        if (socket)
            socket->resume();
    if (held_.isEmpty())
        held_check_.stop();
}

void StatsHttp::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    // Not reached: every request is answered above.
    socket->disconnectFromHost();
}

} // namespace qvt
