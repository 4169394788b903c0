#pragma once
// The statistics page beside a running station: it follows the station's state (server up,
// mission, count) for the page's live part, reads the database through its own connections to
// the server the settings name, and reports through the station's log. Made once the station
// has started, by the window's and the headless program's entry alike.
#include "station/station.h"
#include "web/stats/live_status.h"
#include "web/stats_server.h"

#include <QObject>
#include <optional>

namespace qvt {

class StationWeb : public QObject {
    Q_OBJECT
public:
    // Starts the page when the [web] section the station started with asks for it.
    explicit StationWeb(Station &station);
    ~StationWeb() override;

    bool is_running() const { return server_ && server_->is_running(); }
    quint16 port() const { return server_ ? server_->port() : 0; }

private:
    LiveStatus live_;
    std::optional<StatsServer> server_;
};

} // namespace qvt
