// How the page writes in each language: numbers grouped as the language groups them, durations
// and counts of flights with their plural, dates as the language writes them, and the sides. And
// how Accept-Language is weighed when nothing else chooses. And the table of texts itself.
#include "web/http/page_language.h"
#include "web/page/page_locale.h"

#include <QtTest>

using namespace qvt;

namespace {

// The no-break space Russian puts between groups of thousands. It looks like a plain space but
// does not compare equal to one, so expected texts are built with this name.
const QString nbsp = QString(QChar(0xa0));

} // namespace

// Checks finished texts against literal ones. written_data() calls the PageLocale methods itself
// and stores their results in the rows, so written() only compares two strings. The table of texts
// is walked directly, without rows. The Accept-Language rows hold raw headers, which
// accept_language() passes to accepted_language(), with -1 standing for no choice.
class TestPageLocale : public QObject {
    Q_OBJECT

private slots:
    void written_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("expected");

        const PageLocale ru(Language::Russian), en(Language::English);
        const auto row = [](const char *name, const PageLocale &locale, const QString &written,
                            const QString &expected) {
            QTest::newRow(name) << int(locale.language()) << written << expected;
        };
        row("ru, a number under a thousand", ru, ru.number(999), "999");
        row("ru, thousands", ru, ru.number(1234567), "1" + nbsp + "234" + nbsp + "567");
        row("en, thousands", en, en.number(1234567), "1,234,567");
        // Seconds left over are dropped, not rounded: 5 h 3 min 59 s stays at 03, and minutes keep
        // two digits.
        row("ru, hours", ru, ru.hours(5 * 3600 + 3 * 60 + 59), u"5 ч 03 мин"_qs);
        row("en, hours", en, en.hours(5 * 3600 + 3 * 60), "5 h 03 min");
        // Hours do not roll over into days; they grow and are grouped like other numbers.
        row("en, thousands of hours", en, en.hours(1234 * 3600), "1,234 h 00 min");
        row("ru, no negative time", ru, ru.hours(-600), u"0 ч 00 мин"_qs);
        row("ru, 12th of 340", ru, ru.rank(12, 340), u"12-й из 340"_qs);
        row("ru, 1st of thousands", ru, ru.rank(1, 1234), u"1-й из 1"_qs + nbsp + "234");
        // The English ending follows the last digit (21st, 123rd), except when the last two are
        // 11, 12 or 13, so 112 takes "th" though it ends in 2.
        for (const auto &[place, written] :
             {std::pair{1, "1st of 340"}, std::pair{2, "2nd of 340"}, std::pair{3, "3rd of 340"},
              std::pair{4, "4th of 340"}, std::pair{11, "11th of 340"}, std::pair{12, "12th of 340"},
              std::pair{13, "13th of 340"}, std::pair{21, "21st of 340"}, std::pair{112, "112th of 340"},
              std::pair{123, "123rd of 340"}})
            QTest::addRow("en, %s", written)
                << int(Language::English) << en.rank(place, 340) << QString::fromUtf8(written);
        row("en, a tenth", en, en.tenths(2.46), "2.5");
        row("ru, a tenth", ru, ru.tenths(2.46), "2,5");
        // Russian has three forms: one for a last digit of 1, one for 2 to 4, one for the rest.
        // Endings such as 11 and 12 take the third, so 21 goes with 1 and 104 with 3, but 1111
        // goes with 5.
        row("ru, 1 flight", ru, ru.flights(1), u"1 вылет"_qs);
        row("ru, 3 flights", ru, ru.flights(3), u"3 вылета"_qs);
        row("ru, 5 flights", ru, ru.flights(5), u"5 вылетов"_qs);
        row("ru, 11 flights", ru, ru.flights(11), u"11 вылетов"_qs);
        row("ru, 12 flights", ru, ru.flights(12), u"12 вылетов"_qs);
        row("ru, 21 flights", ru, ru.flights(21), u"21 вылет"_qs);
        row("ru, 104 flights", ru, ru.flights(104), u"104 вылета"_qs);
        row("ru, 1111 flights", ru, ru.flights(1111), "1" + nbsp + u"111 вылетов"_qs);
        row("en, 1 flight", en, en.flights(1), "1 flight");
        row("en, 21 flights", en, en.flights(21), "21 flights");
        row("en, no flight", en, en.flights(0), "0 flights");
        // The texts below show 20:15, the clock time as it stands in this string; its offset is
        // neither applied nor shown.
        const QByteArray moment = "2024-05-01T20:15:00+03:00";
        row("ru, a moment", ru, ru.date_time(moment), "01.05.2024 20:15");
        row("en, a moment", en, en.date_time(moment), "1 May 2024, 20:15");
        row("ru, a moment this year", ru, ru.day_time(moment), "01.05 20:15");
        row("en, a moment this year", en, en.day_time(moment), "1 May 20:15");
        row("ru, a day", ru, ru.date("2024-12-09"), "09.12.2024");
        row("en, a day", en, en.date("2024-12-09"), "9 Dec 2024");
        row("ru, a day of the chart", ru, ru.day_month("2024-12-09"), "09.12");
        row("en, a day of the chart", en, en.day_month("2024-12-09"), "9 Dec");
        // An empty moment and one that cannot be read both give a dash, so a page has something to
        // show in either case.
        row("en, no moment", en, en.date_time(""), u"—"_qs);
        row("en, not a moment", en, en.date_time("2024-13-45T99:99"), u"—"_qs);
        row("ru, red", ru, ru.side("red"), u"красные"_qs);
        row("ru, blue", ru, ru.side("blue"), u"синие"_qs);
        row("ru, a spectator", ru, ru.side("spectator"), u"зритель"_qs);
        row("en, red", en, en.side("red"), "red");
        row("en, a spectator", en, en.side("spectator"), "spectator");
        // A side that is none of the known words is not translated or dropped: its stored bytes
        // are decoded and shown as text.
        row("a coalition never written: as stored", ru, ru.side("\xe7\xe5\xeb\xe5\xed\xfb\xe5"), u"зеленые"_qs);
    }
    void written()
    {
        QFETCH(QString, written);
        QFETCH(QString, expected);
        QCOMPARE(written, expected);
    }

    // A text copied into the other language's place, or left empty, would pass every page's
    // check of foreign words: each row says something in each language, and differently.
    void every_text_is_written_in_both_languages()
    {
        for (const PageTextRow &row : page_text_table()) {
            // The enumerators of Language serve as indexes into texts, so their values and the
            // order of each row's texts must stay in step.
            const QString ru = QString::fromUtf8(row.texts[int(Language::Russian)]);
            const QString en = QString::fromUtf8(row.texts[int(Language::English)]);
            QVERIFY2(!ru.isEmpty() && !en.isEmpty() && ru != en, qPrintable(ru + " / " + en));
            // Equal counts of percent signs catch a place such as "%1" lost from one language.
            // Only the number is compared, since word order may differ.
            QCOMPARE(ru.count('%'), en.count('%'));
        }
    }

    void accept_language_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("language"); // -1: neither
        QTest::newRow("none") << QByteArray() << -1;
        QTest::newRow("English") << QByteArray("en") << int(Language::English);
        QTest::newRow("a region of English") << QByteArray("en-GB") << int(Language::English);
        // German is passed over as a language the page lacks, and en-US at 0.8 is the best of what
        // remains.
        QTest::newRow("a browser's list")
            << QByteArray("de-DE,de;q=0.9,en-US;q=0.8,en;q=0.7") << int(Language::English);
        QTest::newRow("weighed, not in order") << QByteArray("ru;q=0.5, en;q=0.8") << int(Language::English);
        // An entry without a weight counts as 1, so both tie here and the earlier one wins.
        QTest::newRow("the first of equals") << QByteArray("en, ru") << int(Language::English);
        QTest::newRow("Russian first") << QByteArray("ru-RU,ru;q=0.9,en;q=0.8") << int(Language::Russian);
        QTest::newRow("q=0 refuses") << QByteArray("en;q=0, ru;q=0.1") << int(Language::Russian);
        QTest::newRow("refused alone: neither") << QByteArray("en;q=0") << -1;
        // The asterisk matches whatever the page offers, and the choice then falls on Russian.
        QTest::newRow("any language") << QByteArray("de, *;q=0.5") << int(Language::Russian);
        // A weight above 1 drops its entry instead of being cut down to 1; otherwise English would
        // win here over Russian at 0.3.
        QTest::newRow("a weight that does not read is passed over")
            << QByteArray("en;q=2, ru;q=0.3") << int(Language::Russian);
        // All three decimals must count: rounded to two, both weights would be 0 and neither
        // language would be accepted.
        QTest::newRow("three decimals") << QByteArray("ru;q=0.001, en;q=0.002") << int(Language::English);
        QTest::newRow("upper case") << QByteArray("EN-us") << int(Language::English);
        QTest::newRow("neither") << QByteArray("de, fr;q=0.9") << -1;
        // The part before any hyphen must match whole: "en-GB" is English, "english" is not.
        QTest::newRow("a tag that only begins like one") << QByteArray("english, rus") << -1;
        QTest::newRow("garbage") << QByteArray(";;,,=q;q=;\x01\xff") << -1;
    }
    void accept_language()
    {
        QFETCH(QByteArray, header);
        QFETCH(int, language);
        const std::optional<Language> accepted = accepted_language(header);
        // Language values are array indexes and so not negative, which keeps -1 free to mean that
        // nothing was accepted.
        QCOMPARE(accepted ? int(*accepted) : -1, language);
    }
};

QTEST_GUILESS_MAIN(TestPageLocale)
#include "test_page_locale.moc"
