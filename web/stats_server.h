#pragma once
// The statistics page's web server. It runs on a thread of its own with its own event loop, and
// its three readers (the page's figures, the pilots, the missions) each read on a thread and a
// database connection of their own (with the same bounded timeouts), so that a slow visitor or
// a slow database never holds up the thread that reads the feed.
//
//   LiveStatus live;                       // updated by the thread that reads the feed
//   StatsServer web(db_settings, live);
//   web.start(address, port);              // throws ListenError: the address or port cannot be had
//   web.stop();                            // or let the destructor do it
#include "db/connection.h"
#include "feed/listen_error.h"
#include "metrics/metrics.h"
#include "web/page/page_options.h"
#include "web/reads/page_database_watch.h"
#include "web/stats/live_status.h"

#include <QHostAddress>
#include <QThread>
#include <atomic>
#include <memory>

namespace qvt {

class StatsServer {
public:
    // With metrics, /metrics and /healthz answer from them and every answer is counted.
    StatsServer(DbSettings settings, LiveStatus &live, std::shared_ptr<Metrics> metrics = {});
    ~StatsServer();
    StatsServer(const StatsServer &) = delete;
    StatsServer &operator=(const StatsServer &) = delete;

    // Listens on address:port (port 0: any free port). Returns once the server listens or has
    // failed to (ListenError); a started server is stopped first.
    void start(const QHostAddress &address, quint16 port);
    // Closes the port and every connection; waits for a request in progress, which the database
    // timeouts bound.
    void stop();

    // Names beside localhost and IP literals that visitors may give as Host (lower case); for
    // the next start.
    void set_host_names(QList<QByteArray> names) { host_names_ = std::move(names); }
    // The page's heading and zone; for the next start.
    void set_page_options(PageOptions options) { options_ = std::move(options); }
    // Where a failing read of the page's database is told (once per outage, from a reads'
    // thread); for the next start.
    void set_log(PageDatabaseWatch::Log log) { log_ = std::move(log); }

    bool is_running() const { return bool(thread_); }
    quint16 port() const { return port_; }
    // How long the first reads of what the page shows took after the last start; -1 while
    // they are under way.
    qint64 warm_up_ms() const { return warm_up_ms_->load(); }

private:
    DbSettings settings_;
    LiveStatus &live_;
    std::shared_ptr<Metrics> metrics_;
    QList<QByteArray> host_names_;
    PageOptions options_;
    PageDatabaseWatch::Log log_;
    std::unique_ptr<QThread> thread_;
    quint16 port_ = 0;
    // Shared with the reads' threads, which may end after a stop.
    std::shared_ptr<std::atomic<qint64>> warm_up_ms_ = std::make_shared<std::atomic<qint64>>(-1);
};

} // namespace qvt
