/*
 * Keeps one snapshot under a mutex: setters change their own part, and snapshot() copies the
 * whole. Each setter locks separately, so a reader may see one change before the next.
 */
#include "web/live_status.h"

namespace qvt {

void LiveStatus::set_online(bool online, const QDateTime &since)
{
    const QMutexLocker lock(&mutex_);
    // Being told online again keeps the first start time; going offline clears it.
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
    now_.roster = std::move(roster);
}

LiveSnapshot LiveStatus::snapshot() const
{
    const QMutexLocker lock(&mutex_);
    return now_;
}

} // namespace qvt
