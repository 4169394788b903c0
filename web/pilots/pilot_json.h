#pragma once
// The pilots' JSON answers, UTF-8: names converted from Windows-1251 here, escaped by the
// JSON writer. Times are ISO 8601 in the database server's clock, or null.
#include "web/page/pilot_data.h"

#include <QByteArray>

namespace qvt {

// [{"name", "flights", "seconds", "first", "last" (start of the latest flight), "last_seen"}]
QByteArray pilot_list_json(const QList<PilotRow> &rows);
// {"name", "flights", "seconds", "first", "last", "last_seen", "aircraft": [{"aircraft",
// "flights", "seconds"}], "last_flights": [{"date", "aircraft", "start", "end", "seconds"}],
// "page", "pages"}
QByteArray pilot_detail_json(const PilotDetail &detail);

} // namespace qvt
