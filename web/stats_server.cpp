/*
 * Runs the page's routes and HTTP listener on one QThread, whose function builds them, listens,
 * and then serves from its own event loop. start() waits on a promise until that function has
 * bound the port or thrown, so its caller sees one or the other. stop() ends the loop and joins
 * the thread, by which time the function's locals are gone.
 */
#include "web/stats_server.h"

#include "web/http/stats_http.h"
#include "web/stats/stats_routes.h"

#include <QEventLoop>
#include <future>

namespace qvt {

StatsServer::StatsServer(DbSettings settings, LiveStatus &live, std::shared_ptr<Metrics> metrics)
    : settings_(std::move(settings)), live_(live), metrics_(std::move(metrics))
{
}

StatsServer::~StatsServer() { stop(); }

void StatsServer::start(const QHostAddress &address, quint16 port)
{
    stop();
    // A new counter for each start, so that a late warm-up of the run before stores into its own.
    warm_up_ms_ = std::make_shared<std::atomic<qint64>>(-1);
    std::promise<quint16> listening;
    std::future<quint16> bound = listening.get_future();
    // Everything of the server is made, used and destroyed on its thread.
    thread_.reset(QThread::create([this, address, port, &listening] {
        StatsRoutes routes(settings_, live_, metrics_, options_);
        routes.set_log(log_);
        StatsHttp http(routes, metrics_);
        http.set_host_names(host_names_);
        // Whatever stops the listening goes back to start(), which waits for it.
        try {
            listening.set_value(http.listen_on(address, port));
        } catch (...) {
            listening.set_exception(std::current_exception());
            return;
        }
        routes.warm_up([warmed = warm_up_ms_](qint64 ms) { warmed->store(ms); });
        QEventLoop loop;
        loop.exec();
    }));
    thread_->setObjectName("statistics web");
    thread_->start();
    try {
        port_ = bound.get();
    } catch (...) {
        // The function has returned, but thread_ is still set: without this is_running() would
        // stay true.
        stop();
        throw;
    }
}

void StatsServer::stop()
{
    if (!thread_)
        return;
    thread_->quit();
    thread_->wait();
    thread_.reset();
    port_ = 0;
}

} // namespace qvt
