// The one escaping of what is shown on one line, for bytes and for text alike: a message made
// as text must show as the same line its Windows-1251 bytes would.
#include "text/cp1251.h"
#include "text/printable.h"

#include <QtTest>

using namespace qvt;

class TestPrintable : public QObject {
    Q_OBJECT
private slots:
    void text_shows_as_its_bytes_do_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain Russian") << QString::fromUtf8("Пилот Иван вошел")
                                       << QString::fromUtf8("Пилот Иван вошел");
        QTest::newRow("line break and tab") << QStringLiteral("a\nb\tc") << QStringLiteral("a\\x0Ab\\x09c");
        QTest::newRow("DEL and NUL") << QString::fromUtf8("a\x7F", 2) + QChar(0) << QStringLiteral("a\\x7F\\x00");
        QTest::newRow("byte 0x98 read as text") << from_cp1251("\xC8\x98") << QString::fromUtf8("И\\x98");
        QTest::newRow("an escape already written stays") << QStringLiteral("a\\x0Ab") << QStringLiteral("a\\x0Ab");
    }
    void text_shows_as_its_bytes_do()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(printable_text(text), shown);
        QCOMPARE(to_cp1251(printable_text(text)), QByteArray(printable_field(to_cp1251(text).toStdString()).c_str()));
    }

    void breaks_may_be_kept()
    {
        QCOMPARE(printable_text(u"one\r\ntwo\tthree\x01", Breaks::Kept), QStringLiteral("one\r\ntwo\tthree\\x01"));
    }

    // A terminal shows in UTF-8 what the code page has not: text keeps it, where bytes had lost it.
    void text_keeps_what_the_code_page_has_not()
    {
        QCOMPARE(printable_text(QString::fromUtf8("файл 中.ini")), QString::fromUtf8("файл 中.ini"));
    }
};

QTEST_APPLESS_MAIN(TestPrintable)
#include "test_printable.moc"
