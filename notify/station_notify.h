#pragma once
// Notifications beside a running station: what it reports (the game server coming and going,
// a new mission, pilots joining and leaving, the database going away and coming back) becomes
// notices for the webhook that [notify] names. Made once the station has started, by the
// window's and the headless program's entry alike; it logs through the station's log.
#include "notify/notifier.h"
#include "station/station.h"

#include <QObject>
#include <QTimer>
#include <optional>

namespace qvt {

class StationNotify : public QObject {
    Q_OBJECT
public:
    explicit StationNotify(Station &station, Notifier::Options options = {});

    bool is_running() const { return bool(notifier_); }

private:
    void post(Notice::Kind kind, const QByteArray &subject = {});
    void watch_database();

    Station &station_;
    NotifySetup setup_;
    std::optional<Notifier> notifier_;
    bool online_ = false;
    QByteArray mission_;
    bool database_up_ = true;
    QTimer database_watch_;
};

} // namespace qvt
