#pragma once
// Notifications beside a running station: what it reports (the game server coming and going,
// a new mission, pilots joining and leaving, the database going away and coming back) becomes
// notices for the webhook that [notify] names, the operator's to admin_url when it is set. Made
// once the station has started, by the window's and the headless program's entry alike; it logs
// through the station's log. When the event loop is left for a clean stop, what still waits is
// sent within stop_bound, and what could not go is counted in the log before the station's own
// shutdown saves it.
#include "notify/notifier.h"
#include "station/station.h"
#include "text/thread_check.h"

#include <QObject>
#include <QTimer>
#include <optional>

namespace qvt {

class StationNotify : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds stop_bound{2000};

    explicit StationNotify(Station &station, Notifier::Options options = {});

    bool is_running() const { return bool(notifier_); }
    // The clean stop's sending, once; QCoreApplication::aboutToQuit calls it.
    void finish();

private:
    void post(Notice notice);
    void post(Notice::Kind kind) { post({kind, {}, QDateTime::currentMSecsSinceEpoch()}); }
    void watch_database();

    Station &station_;
    NotifySetup setup_;
    std::optional<Notifier> notifier_;
    std::optional<Notifier> admin_notifier_;
    bool online_ = false;
    QByteArray mission_;
    bool database_up_ = true;
    QTimer database_watch_;
    ThreadCheck thread_check_; // the main thread
};

} // namespace qvt
