#pragma once
// The JSON answers of the statistics server, UTF-8. Texts are converted from Windows-1251 here,
// once, and escaped by the JSON writer.
#include "web/live_figures.h"
#include "web/live_status.h"
#include "web/page_clock.h"
#include "web/stats_data.h"

#include <QByteArray>
#include <QList>

namespace qvt {

// Longest mission name shown: a feed line may carry a long one, the page has no room for it.
inline constexpr qsizetype max_mission_length = 200;

// The pilots online as a JSON array, made once per roster read and used by many answers.
QByteArray online_json(const QList<PilotOnline> &pilots);
// `online` is online_json()'s array. Times in clock's zone: "now" (for the page's ticking
// figures), since when the game server is online, and since when the database is away.
QByteArray status_json(const LiveSnapshot &live, const QByteArray &online, const Sides &sides,
                       const DatabaseState &database, const PageClock &clock);
QByteArray pilots_json(const QList<PilotTotal> &pilots);
QByteArray days_json(const QList<DayTotal> &days);
QByteArray aircraft_json(const QList<AircraftTotal> &aircraft);
QByteArray error_json(const QString &message);

} // namespace qvt
