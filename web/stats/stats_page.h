#pragma once
// The statistics page: one self-contained UTF-8 document in the visitor's language (Russian,
// like the window, or English). Charts are inline SVG drawn here; the one script refreshes the
// live part from /api/status. The script and the style are fixed texts, allowed by their hashes
// in the page's Content-Security-Policy, so nothing else can run or load in the page: the
// texts the script writes come with the page, in an attribute.
#include "web/page/live_figures.h"
#include "web/page/page_locale.h"
#include "web/page/stats_data.h"
#include "web/stats/live_status.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qvt {

struct PageData {
    LiveSnapshot live;
    QList<PilotOnline> online;
    QList<PilotTotal> top;
    QList<DayTotal> days;
    QList<Flight> recent;
    QString leaderboard;           // the pilots' section, HTML (web/stats/leaderboard_section.h)
    QList<AircraftTotal> aircraft; // over the last 30 days
    QList<SideTotal> side_totals;  // the same
    QString pulse;                 // pilots online over time, HTML (web/stats/pulse_section.h)
    bool database_ok = true;
    // Which figures above were ever read: one never read is said to be unavailable, not empty.
    bool has_online = true;
    bool has_top = true;
    bool has_days = true;
    bool has_recent = true;
    bool has_aircraft = true;
    bool has_side_totals = true;
    bool has_leaderboard = true;
    Sides sides;
    QByteArray title;          // Windows-1251; empty: the default heading
    QString zone;              // "UTC+03:00"
    QByteArray now;            // ISO 8601 with offset, in the page's zone
    QByteArray online_since;   // the same, when the game server connected; empty while away
    QByteArray database_since; // the same, when the database last answered; empty while it does
    QString address;           // the page's own path and query without lang, percent-encoded
};

class StatsPage {
public:
    static constexpr int top_count = 10;
    static constexpr int day_count = 30;

    static QByteArray render(const PageData &data, const PageLocale &locale);
    static QByteArray security_policy();
};

} // namespace qvt
