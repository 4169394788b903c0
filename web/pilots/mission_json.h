#pragma once
// The JSON answers of the mission runs and the pulse, UTF-8. A side or a count not known is
// null, never 0; mission names are cut to max_mission_length as everywhere on the page.
#include "web/page/mission_data.h"

#include <QByteArray>

namespace qvt {

QByteArray missions_json(const QList<MissionRun> &runs);
QByteArray mission_json(const MissionDetail &detail);
QByteArray pulse_json(const PulseFigures &pulse, PulseSpan span);
QByteArray hours_json(const PulseFigures &pulse);

} // namespace qvt
