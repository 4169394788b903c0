/*
 * Holds the newest figures behind one mutex, which each setter and snapshot() lock for their whole
 * body. Roster writes raise roster_version_, and snapshot() builds the pilot list anew only when
 * listed_version_ differs from it.
 */
#include "web/stats/live_status.h"

namespace qvt {

void LiveStatus::set_online(bool online, const QDateTime &since)
{
    const QMutexLocker lock(&mutex_);
    // Only the step from offline to online sets the moment, so a repeated online report does not
    // restart the uptime.
    if (online && !now_.online)
        now_.online_since = since.isValid() ? since.toUTC() : QDateTime::currentDateTimeUtc();
    else if (!online)
        now_.online_since = QDateTime();
    now_.online = online;
}

void LiveStatus::set_mission(const QByteArray &mission)
{
    const QMutexLocker lock(&mutex_);
    now_.mission = mission;
}

void LiveStatus::set_players(std::int32_t players)
{
    const QMutexLocker lock(&mutex_);
    now_.players = players;
}

void LiveStatus::set_roster(std::optional<QList<OnlinePilot>> roster)
{
    const QMutexLocker lock(&mutex_);
    roster_.reset();
    if (roster) {
        roster_.emplace();
        for (const OnlinePilot &pilot : *roster)
            roster_->apply({RosterChange::Kind::Put, pilot});
    }
    ++roster_version_;
}

void LiveStatus::change_roster(const RosterChange &change)
{
    const QMutexLocker lock(&mutex_);
    // A change that apply() answers with false leaves the version alone, and readers keep the list
    // already made.
    if (roster_ && roster_->apply(change))
        ++roster_version_;
}

LiveSnapshot LiveStatus::snapshot() const
{
    const QMutexLocker lock(&mutex_);
    if (listed_version_ != roster_version_) {
        // The list stays shared with the readers that took it until the roster changes again.
        now_.roster = roster_ ? std::optional(roster_->pilots()) : std::nullopt;
        listed_version_ = roster_version_;
    }
    return now_;
}

} // namespace qvt
