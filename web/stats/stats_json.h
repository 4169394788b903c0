#pragma once
// The JSON answers of the statistics server, UTF-8. Texts are converted from Windows-1251 here,
// once, and escaped by the JSON writer.
#include "web/page/live_figures.h"
#include "web/page/page_clock.h"
#include "web/page/stats_data.h"
#include "web/stats/live_status.h"

#include <QByteArray>
#include <QList>

namespace qvt {

// The pilots online as a JSON array, made once per roster read and used by many answers.
QByteArray online_json(const QList<PilotOnline> &pilots);
// `online` is online_json()'s array. Times in clock's zone: "now" (for the page's ticking
// figures), since when the game server is online, and since when the database is away.
QByteArray status_json(const LiveSnapshot &live, const QByteArray &online, const Sides &sides,
                       const DatabaseState &database, const PageClock &clock);
QByteArray days_json(const QList<DayTotal> &days);
QByteArray aircraft_json(const QList<AircraftTotal> &aircraft);

} // namespace qvt
