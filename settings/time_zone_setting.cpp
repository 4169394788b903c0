/*
 * Turns the text of a time zone setting into a QTimeZone. parse_time_zone takes an empty text
 * first, then asks fixed_offset, then the system's zone names. Nothing from fixed_offset only
 * means that the text is no offset, so the search goes on.
 */
#include "settings/time_zone_setting.h"

#include <QByteArray>
#include <QList>
#include <algorithm>

namespace qvt {

namespace {

constexpr int log_offset_s = 3 * 3600;

std::optional<int> fixed_offset(QByteArray text)
{
    if (text.compare("UTC", Qt::CaseInsensitive) == 0 || text == "Z")
        return 0;
    // Only this copy loses its prefix; the later lookup by name still sees the full text.
    if (text.size() > 3 && text.left(3).compare("UTC", Qt::CaseInsensitive) == 0)
        text = text.mid(3);
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-'))
        return std::nullopt;
    const QList<QByteArray> parts = text.mid(1).split(':');
    if (parts.size() > 2)
        return std::nullopt;
    // A missing minutes field stays 0, so "+3" equals "+03:00".
    int fields[2] = {0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray &part = parts[i];
        if (part.isEmpty() || part.size() > 2 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        fields[i] = part.toInt();
    }
    // "-05:30" makes 330 minutes, within the limit of 840, and ends as -19800 seconds; "+14:01"
    // makes 841 and is refused.
    if (fields[1] > 59 || fields[0] * 60 + fields[1] > 14 * 60)
        return std::nullopt;
    const int seconds = fields[0] * 3600 + fields[1] * 60;
    return text[0] == '-' ? -seconds : seconds;
}

} // namespace

std::optional<QTimeZone> parse_time_zone(QByteArrayView text)
{
    const QByteArray name = text.toByteArray().trimmed();
    if (name.isEmpty())
        return QTimeZone(log_offset_s);
    if (const auto offset = fixed_offset(name))
        return QTimeZone(*offset);
    // Only names the system's zone database lists: anything else would quietly become UTC.
    if (name.size() > 64 || !QTimeZone::isTimeZoneIdAvailable(name))
        return std::nullopt;
    const QTimeZone zone(name);
    return zone.isValid() ? std::optional<QTimeZone>(zone) : std::nullopt;
}

} // namespace qvt
