#pragma once
// [web] time_zone: the zone of every time on the statistics page. Read here, beside the other
// keys, so that --check-config and the page agree on what a value means.
#include <QByteArrayView>
#include <QTimeZone>
#include <optional>

namespace qvt {

// Empty: the event log's zone, three hours east of UTC with no daylight-saving rule. Else an
// IANA name the system knows ("Europe/Berlin") or a fixed offset of at most 14 hours ("+03:00",
// "-05:30", "+3", "UTC", "UTC+02:00"). Nothing for any other text.
std::optional<QTimeZone> parse_time_zone(QByteArrayView text);

} // namespace qvt
