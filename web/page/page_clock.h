#pragma once
// The one zone in which the page and its JSON give every time. By default the event log's:
// three hours east of UTC with no daylight-saving rule, so that the page and the log agree.
// The database's DATE and TIME columns hold its own wall clock; they are moved into this zone
// with the offset the page's connection learns from that server.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace qvt {

class PageClock {
public:
    PageClock();
    explicit PageClock(QTimeZone zone);

    // From [web] time_zone (parse_time_zone); nothing when the text names no zone.
    static std::optional<PageClock> from_setting(const QByteArray &text);

    // "2024-05-01T20:15:00+03:00"
    QByteArray iso(const QDateTime &moment) const;
    QByteArray now_iso() const { return iso(QDateTime::currentDateTimeUtc()); }
    // The database's "2024-05-01T17:15:00", read on a server whose wall clock is
    // server_offset_ms ahead of UTC, in this zone; empty stays empty.
    QByteArray from_database(const QByteArray &naive, qint64 server_offset_ms) const;
    // How the page names the zone: "UTC+03:00", or "Europe/Berlin (UTC+01:00)" now.
    QString label() const;
    // The zone's offset from UTC now, in seconds: days are counted in it.
    int offset_now_s() const;

    // Days are this zone's days, whatever the database server's clock. Today's date here.
    QDate today() const;
    // The moment this zone's day `days_back` days before today began, as the wall clock of a
    // database server server_offset_ms ahead of UTC shows it ("2024-04-30 21:00:00" for a
    // server in UTC and the log's zone): where a period starts in the history table.
    QByteArray day_start_in_database(int days_back, qint64 server_offset_ms) const;
    // Seconds to add to that server's wall-clock time to get this zone's, now: what a stored
    // flight's start is moved by before its day is taken. Zones differ by whole minutes; the
    // rest is two machines' clocks disagreeing, on which no day should turn.
    qint64 shift_from_database_s(qint64 server_offset_ms) const;

private:
    QTimeZone zone_;
    std::optional<int> fixed_s_; // the offset of a zone without rules: no lookup per time
    QString fixed_label_;
};

} // namespace qvt
