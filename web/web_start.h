#pragma once
// Starting the statistics page as [web] asks, and the event log's lines that say how it went.
#include "web/web_settings.h"

#include <QList>
#include <QString>

namespace qvt {

class StatsServer;

// Starts (or leaves off) the page as [web] asks, on the calling thread's behalf; returns the
// event log's lines: none when the page is off and nothing is wrong.
QList<QString> start_web(StatsServer &server, const WebSettings &web);
// The event log's line for a page that main.ini leaves off.
QString web_off_line();

} // namespace qvt
