/*
 * Reads a zone setting into a clock and writes moments in that clock's zone as ISO 8601 text with
 * the offset. A setting is tried as a fixed offset first and as a zone name after that. Times from
 * the database carry no zone: they are moved to UTC by the server's offset and then formatted like
 * any other moment.
 */
#include "web/page_clock.h"

#include <algorithm>

namespace {

constexpr int log_offset_s = 3 * 3600;

QString offset_text(int seconds)
{
    // The sign is set aside before dividing, or both fields would come out negative: -19800 gives
    // 330 minutes, then 5 and 30, so "UTC-05:30".
    const int magnitude = std::abs(seconds) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(seconds < 0 ? '-' : '+')
        .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

// "+03:00", "-05:30", "+3", "UTC", "UTC+03:00": a fixed offset of at most 14 hours.
std::optional<int> fixed_offset(QByteArray text)
{
    if (text.compare("UTC", Qt::CaseInsensitive) == 0 || text == "Z")
        return 0;
    if (text.size() > 3 && text.left(3).compare("UTC", Qt::CaseInsensitive) == 0)
        text = text.mid(3);
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-'))
        return std::nullopt;
    const QList<QByteArray> parts = text.mid(1).split(':');
    if (parts.size() > 2)
        return std::nullopt;
    int fields[2] = {0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray &part = parts[i];
        if (part.isEmpty() || part.size() > 2 || !std::all_of(part.begin(), part.end(), [](char c) {
                return c >= '0' && c <= '9';
            }))
            return std::nullopt;
        fields[i] = part.toInt();
    }
    if (fields[0] > 14 || fields[1] > 59 || (fields[0] == 14 && fields[1] > 0))
        return std::nullopt;
    const int seconds = fields[0] * 3600 + fields[1] * 60;
    // The sign covers hours and minutes together: "-05:30" is -(18000 + 1800) = -19800.
    return text[0] == '-' ? -seconds : seconds;
}

} // namespace

PageClock::PageClock() : zone_(log_offset_s) {}

PageClock::PageClock(QTimeZone zone) : zone_(std::move(zone)) {}

std::optional<PageClock> PageClock::from_setting(const QByteArray &text)
{
    const QByteArray name = text.trimmed();
    if (name.isEmpty())
        return PageClock();
    if (const auto offset = fixed_offset(name))
        return PageClock(QTimeZone(*offset));
    // Only names the system's zone database knows; anything else would fall back silently.
    if (name.size() > 64 || !QTimeZone::isTimeZoneIdAvailable(name))
        return std::nullopt;
    const QTimeZone zone(name);
    if (!zone.isValid())
        return std::nullopt;
    return PageClock(zone);
}

QByteArray PageClock::iso(const QDateTime &moment) const
{
    if (!moment.isValid())
        return {};
    const QDateTime here = moment.toTimeZone(zone_);
    // mid(3) drops the "UTC" that offset_text puts first, leaving "+03:00".
    return here.toString("yyyy-MM-ddTHH:mm:ss").toLatin1() + offset_text(here.offsetFromUtc()).mid(3).toLatin1();
}

QByteArray PageClock::from_database(const QByteArray &naive, qint64 server_offset_ms) const
{
    if (naive.isEmpty())
        return {};
    QDateTime moment = QDateTime::fromString(QString::fromLatin1(naive), Qt::ISODate);
    if (!moment.isValid())
        return {};
    // Relabels the same digits as UTC without shifting them; the subtraction below then gives the
    // real moment: 20:15 with 10800000 ms becomes 17:15 UTC.
    moment.setTimeSpec(Qt::UTC);
    return iso(moment.addMSecs(-server_offset_ms));
}

QString PageClock::label() const
{
    const QString offset = offset_text(offset_now_s());
    const QByteArray id = zone_.id();
    if (id.startsWith("UTC"))
        return offset;
    return QString::fromLatin1(id) + " (" + offset + ')';
}

// Taken for the present moment, so in a zone with daylight saving the label changes with the
// season.
int PageClock::offset_now_s() const { return zone_.offsetFromUtc(QDateTime::currentDateTimeUtc()); }
