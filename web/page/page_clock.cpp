/*
 * Converts moments between UTC, the page's zone and a database server's wall clock. A zone whose
 * id begins with "UTC" has its offset and label worked out once in the constructor, and later
 * calls add that offset; any other zone is asked for its offset each time, as it may change with
 * the season.
 */
#include "web/page/page_clock.h"

#include "settings/time_zone_setting.h"

namespace qvt {

namespace {

// The sign comes from the seconds, since whole hours would lose it: -1800 gives magnitude 30 and
// "UTC-00:30".
QString offset_text(int seconds)
{
    const int magnitude = std::abs(seconds) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(seconds < 0 ? '-' : '+')
        .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

PageClock::PageClock() : PageClock(*parse_time_zone({})) {}

PageClock::PageClock(QTimeZone zone) : zone_(std::move(zone))
{
    if (zone_.id().startsWith("UTC")) {
        fixed_s_ = zone_.offsetFromUtc(QDateTime::currentDateTimeUtc());
        fixed_label_ = offset_text(*fixed_s_);
    }
}

std::optional<PageClock> PageClock::from_setting(const QByteArray &text)
{
    const std::optional<QTimeZone> zone = parse_time_zone(text);
    return zone ? std::optional<PageClock>(PageClock(*zone)) : std::nullopt;
}

QByteArray PageClock::iso(const QDateTime &moment) const
{
    if (!moment.isValid())
        return {};
    if (fixed_s_) // the status answers write "now" each time: this is their common case
        return moment.toUTC().addSecs(*fixed_s_).toString("yyyy-MM-ddTHH:mm:ss").toLatin1() +
               QStringView(fixed_label_).mid(3).toLatin1();
    // The offset written is the one in force at that moment, not today's, so a winter time shown
    // in summer keeps its winter offset.
    const QDateTime here = moment.toTimeZone(zone_);
    return here.toString("yyyy-MM-ddTHH:mm:ss").toLatin1() + offset_text(here.offsetFromUtc()).mid(3).toLatin1();
}

QByteArray PageClock::from_database(const QByteArray &naive, qint64 server_offset_ms) const
{
    if (naive.isEmpty())
        return {};
    QDateTime moment = QDateTime::fromString(QString::fromLatin1(naive), Qt::ISODate);
    if (!moment.isValid())
        return {};
    // Text without an offset is parsed as local time; marking it UTC keeps its digits, and the
    // server's offset is then taken off by plain arithmetic.
    moment.setTimeSpec(Qt::UTC);
    return iso(moment.addMSecs(-server_offset_ms));
}

QString PageClock::label() const
{
    if (fixed_s_)
        return fixed_label_;
    const QString offset = offset_text(offset_now_s());
    const QByteArray id = zone_.id();
    if (id.startsWith("UTC"))
        return offset;
    return QString::fromLatin1(id) + " (" + offset + ')';
}

int PageClock::offset_now_s() const { return zone_.offsetFromUtc(QDateTime::currentDateTimeUtc()); }

QDate PageClock::today() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return fixed_s_ ? now.addSecs(*fixed_s_).date() : now.toTimeZone(zone_).date();
}

QByteArray PageClock::day_start_in_database(int days_back, qint64 server_offset_ms) const
{
    const QDate day = today().addDays(-days_back);
    const QDateTime start = fixed_s_ ? QDateTime(day, QTime(0, 0), Qt::UTC).addSecs(-*fixed_s_)
                                     : QDateTime(day, QTime(0, 0), zone_).toUTC();
    return start.addMSecs(server_offset_ms).toString("yyyy-MM-dd HH:mm:ss").toLatin1();
}

qint64 PageClock::shift_from_database_s(qint64 server_offset_ms) const
{
    const qint64 shift_s = offset_now_s() - server_offset_ms / 1000;
    // Rounds to the nearest minute. Division cuts towards zero, so each sign needs its own half:
    // 10799 + 30 is 10829, which gives 180 minutes, or 10800 seconds.
    return (shift_s >= 0 ? shift_s + 30 : shift_s - 30) / 60 * 60;
}

} // namespace qvt
