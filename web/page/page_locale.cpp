/*
 * Writes numbers, dates, plurals and side names in the language fixed when the object is made.
 * Dates are cut out of the ISO text and never moved between zones, so callers pass times already
 * in the zone to be shown. switch_link alone escapes what it returns.
 */
#include "web/page/page_locale.h"

#include "text/cp1251.h"
#include "web/page/html_text.h"

#include <QDate>

namespace qvt {

namespace {

// The first ten characters suffice, so a bare date and a full time both work; malformed text gives
// an invalid date, which the callers turn into a dash.
QDate date_of(const QByteArray &iso) { return QDate::fromString(QString::fromLatin1(iso.left(10)), Qt::ISODate); }

const QString dash = QStringLiteral("—");

} // namespace

PageLocale::PageLocale(Language language)
    : language_(language), numbers_(language == Language::English ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                                                  : QLocale(QLocale::Russian, QLocale::Russia))
{
}

QString PageLocale::code() const
{
    return language_ == Language::English ? QStringLiteral("en") : QStringLiteral("ru");
}

QString PageLocale::number(std::int64_t value) const { return numbers_.toString(qlonglong(value)); }

QString PageLocale::tenths(double value) const { return numbers_.toString(value, 'f', 1); }

QString PageLocale::rank(std::int64_t place, std::int64_t of) const
{
    QString ordinal = number(place);
    if (language_ == Language::English) {
        // 11, 12 and 13 take "th" whatever their last digit: 112 leaves tens 12 and becomes
        // "112th", while 22 becomes "22nd".
        const std::int64_t tens = place % 100, ones = place % 10;
        ordinal += tens >= 11 && tens <= 13 ? "th" : ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th";
    }
    return text(PageText::RankOf).arg(ordinal, number(of));
}

QString PageLocale::hours(std::int64_t seconds) const
{
    // Left-over seconds are dropped and a negative time counts as zero: 18239 seconds are 303
    // minutes, shown as 5 hours and 03 minutes.
    const std::int64_t minutes = std::max<std::int64_t>(seconds, 0) / 60;
    return text(PageText::Hours).arg(number(minutes / 60)).arg(minutes % 60, 2, 10, QChar('0'));
}

QString PageLocale::flights(std::int64_t count) const
{
    PageText form = count == 1 ? PageText::FlightOne : PageText::FlightMany;
    if (language_ == Language::Russian) {
        // 11 to 14 are tested first, or their last digit would decide: 21 takes FlightOne and 23
        // FlightFew, but 12 takes FlightMany, as do 5 and 0.
        const std::int64_t tens = count % 100, ones = count % 10;
        form = (tens >= 11 && tens <= 14) ? PageText::FlightMany
               : ones == 1                ? PageText::FlightOne
               : (ones >= 2 && ones <= 4) ? PageText::FlightFew
                                          : PageText::FlightMany;
    }
    return text(form).arg(number(count));
}

QString PageLocale::date(const QByteArray &iso) const
{
    const QDate day = date_of(iso);
    if (!day.isValid())
        return dash;
    return language_ == Language::English ? day_month(iso) + ' ' + QString::number(day.year())
                                          : day.toString(QStringLiteral("dd.MM.yyyy"));
}

QString PageLocale::day_month(const QByteArray &iso) const
{
    const QDate day = date_of(iso);
    if (!day.isValid())
        return dash;
    return language_ == Language::English ? QString::number(day.day()) + ' ' + month_names().at(day.month() - 1)
                                          : day.toString(QStringLiteral("dd.MM"));
}

QString PageLocale::date_time(const QByteArray &iso) const
{
    // Sixteen characters reach just through the minutes, as in "2024-05-01T20:15", from which
    // mid(11, 5) takes "20:15".
    if (iso.size() < 16 || !date_of(iso).isValid())
        return dash;
    return date(iso) + (language_ == Language::English ? QStringLiteral(", ") : QStringLiteral(" ")) +
           QString::fromLatin1(iso.mid(11, 5));
}

QString PageLocale::day_time(const QByteArray &iso) const
{
    if (iso.size() < 16 || !date_of(iso).isValid())
        return dash;
    return day_month(iso) + ' ' + QString::fromLatin1(iso.mid(11, 5));
}

QStringList PageLocale::month_names() const
{
    if (language_ != Language::English)
        return {};
    // Built once, at the first call in English, then shared by every PageLocale. January is at
    // index 0, which is why day_month subtracts one.
    static const QStringList names = [] {
        QStringList out;
        const QLocale english(QLocale::English);
        for (int month = 1; month <= 12; ++month)
            out << english.monthName(month, QLocale::ShortFormat);
        return out;
    }();
    return names;
}

QString PageLocale::side(const QByteArray &coalition) const
{
    if (coalition == "red")
        return text(PageText::Red);
    if (coalition == "blue")
        return text(PageText::Blue);
    if (coalition == "spectator")
        return text(PageText::Spectator);
    return from_cp1251(coalition);
}

QString PageLocale::switch_link(const QString &address) const
{
    const QString other = language_ == Language::English ? QStringLiteral("ru") : QStringLiteral("en");
    const QString href = address + (address.contains('?') ? '&' : '?') + QStringLiteral("lang=") + other;
    // One arg call with all three strings fills the markers in a single pass. Chained calls would
    // search the inserted address too, and take the start of a percent-encoded "%3D" for the
    // marker %3.
    return QStringLiteral("<a id=\"language\" href=\"%1\" hreflang=\"%2\" lang=\"%2\">%3</a>")
        .arg(html_escape(href), other, html_escape(text(PageText::OtherLanguage)));
}

} // namespace qvt
