#pragma once
// Figures of the page's live part beside the feed's own: how the database answers and how the
// pilots online split between the sides.
#include "web/page/stats_data.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace qvt {

// Whether the database answered the last read, and the moment it last did (or, never having
// answered, the moment it was first found away), UTC.
struct DatabaseState {
    bool ok = true;
    QDateTime since;
    unsigned code = 0; // the failed read's error number (0: no answer at all)
    QString reason;    // and its text; both empty while reads succeed
};

struct Sides {
    int red = 0;
    int blue = 0;
    int spectators = 0; // any other coalition: in the game but on neither side

    bool operator==(const Sides &) const = default;
};

Sides count_sides(const QList<PilotOnline> &pilots);

} // namespace qvt
