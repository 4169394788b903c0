/*
 * Tallies pilots by side in one pass; the coalition is compared exactly, so "Red" would count as a
 * spectator.
 */
#include "web/page/live_figures.h"

namespace qvt {

Sides count_sides(const QList<PilotOnline> &pilots)
{
    Sides sides;
    for (const PilotOnline &pilot : pilots)
        ++(pilot.coalition == "red" ? sides.red : pilot.coalition == "blue" ? sides.blue : sides.spectators);
    return sides;
}

} // namespace qvt
