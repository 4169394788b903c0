#pragma once
// How the page writes in the language a visitor reads: its texts (web/page/page_texts.h), numbers
// ("1 234" or "1,234"), durations ("5 ч 03 мин" or "5 h 03 min"), counts of flights with their
// plural, dates as the language writes them and the names of the sides. Times come in as the
// page's ISO texts ("2024-05-01T20:15:00+03:00"); an empty or short one is a dash.
#include "web/page/page_texts.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace qvt {

class PageLocale {
public:
    explicit PageLocale(Language language = Language::Russian);

    Language language() const { return language_; }
    // "ru", "en": the page's lang attribute and the ?lang word.
    QString code() const;
    QString text(PageText id) const { return page_text(language_, id); }

    QString number(std::int64_t value) const;
    // "2,5" / "2.5": an average, to a tenth
    QString tenths(double value) const;
    QString hours(std::int64_t seconds) const;
    QString flights(std::int64_t count) const;
    // "12-й из 340" / "12th of 340": a place in a ranking
    QString rank(std::int64_t place, std::int64_t of) const;
    // "01.05.2024 20:15" / "1 May 2024, 20:15"
    QString date_time(const QByteArray &iso) const;
    // "01.05 20:15" / "1 May 20:15": this year's moments
    QString day_time(const QByteArray &iso) const;
    // "01.05.2024" / "1 May 2024", from an ISO time or date
    QString date(const QByteArray &iso) const;
    // "01.05" / "1 May"
    QString day_month(const QByteArray &iso) const;
    // The months' short names where the language writes them in dates; empty where it writes
    // numbers. What the page's script needs to write dates as this class does.
    QStringList month_names() const;
    // A pilot's coalition: "red", "blue" and "spectator" by their names in this language; any
    // other stored value as it is (Windows-1251 decoded, not escaped).
    QString side(const QByteArray &coalition) const;

    // A link to the same page in the other language: `address` is the page's own path and query
    // (percent-encoded, without lang), the link adds lang= for the other. Escaped for HTML.
    QString switch_link(const QString &address) const;

private:
    Language language_;
    QLocale numbers_;
};

} // namespace qvt
