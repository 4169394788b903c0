#pragma once
// The statistics page: one self-contained UTF-8 document in Russian, like the window. Charts are
// inline SVG drawn here; the one script refreshes the live part from /api/status. The script
// and the style are fixed texts, allowed by their hashes in the page's Content-Security-Policy,
// so nothing else can run or load in the page.
#include "web/live_status.h"
#include "web/stats_data.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct PageData {
    LiveSnapshot live;
    QList<PilotOnline> online;
    QList<PilotTotal> top;
    QList<DayTotal> days;
    QList<Flight> recent;
    QString leaderboard; // the pilots' section, HTML (web/leaderboard_section.h)
    bool database_ok = true;
};

class StatsPage {
public:
    static constexpr int top_count = 10;
    static constexpr int day_count = 30;

    static QByteArray render(const PageData &data);
    static QByteArray security_policy();
};
