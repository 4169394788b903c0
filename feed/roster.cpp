/*
 * Keeps one hash entry per name, which apply() changes and pilots() copies out and sorts.
 */
#include "feed/roster.h"

#include <algorithm>

namespace qvt {

bool Roster::apply(const RosterChange &change)
{
    switch (change.kind) {
    // Insert replaces an entry of the same name, and Put reports a change even when the new pilot
    // equals the old.
    case RosterChange::Kind::Put: by_name_.insert(change.pilot.name, change.pilot); return true;
    case RosterChange::Kind::Remove: return by_name_.remove(change.pilot.name) > 0;
    case RosterChange::Kind::Clear:
        if (by_name_.isEmpty())
            return false;
        by_name_.clear();
        return true;
    }
    return false;
}

QList<OnlinePilot> Roster::pilots() const
{
    QList<OnlinePilot> listed = by_name_.values();
    std::sort(listed.begin(), listed.end(), [](const OnlinePilot &a, const OnlinePilot &b) { return a.name < b.name; });
    return listed;
}

} // namespace qvt
