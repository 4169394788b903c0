// Reading integers as the settings and the feed take them: decimal or hexadecimal, signed, the
// whole text or nothing, and a refusal that shows what it refused.
#include "text/cp1251.h"
#include "text/delphi_int.h"

#include <QtTest>

using namespace qvt;
using namespace Qt::StringLiterals;

// Two table-driven tests. The first holds parse_int and str_to_int to the same verdict on each
// text, one by an empty result and the other by an exception; the second pins the exact wording of
// that exception.
class TestDelphiInt : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs parse_int() once for each row here, matched by the _data suffix. Rows marked
    // false carry a 0 only to fill the column; it is not compared.
    void parse_int_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("expected");

        QTest::newRow("zero") << QByteArray("0") << true << 0;
        QTest::newRow("decimal") << QByteArray("7777") << true << 7777;
        // The limit is on the value and not on the number of digits.
        QTest::newRow("leading zeros") << QByteArray("0000000000000000042") << true << 42;
        QTest::newRow("plus sign") << QByteArray("+5") << true << 5;
        QTest::newRow("minus sign") << QByteArray("-5") << true << -5;
        QTest::newRow("leading blanks") << QByteArray("   12") << true << 12;
        QTest::newRow("int max") << QByteArray("2147483647") << true << 2147483647;
        // Written as a subtraction because 2147483648 does not fit an int, so a plain -2147483648
        // would negate a wider type.
        QTest::newRow("int min") << QByteArray("-2147483648") << true << int(-2147483647 - 1);
        QTest::newRow("hex $") << QByteArray("$1F") << true << 31;
        QTest::newRow("hex $ lower case") << QByteArray("$ff") << true << 255;
        QTest::newRow("hex 0x") << QByteArray("0x1a") << true << 26;
        QTest::newRow("hex 0X") << QByteArray("0X1A") << true << 26;
        // The sign stands before the prefix: $10 is 16, so the result is -16.
        QTest::newRow("negative hex") << QByteArray("-$10") << true << -16;
        QTest::newRow("hex 7FFFFFFF") << QByteArray("$7FFFFFFF") << true << 2147483647;
        // Hexadecimal fills the 32 bits as they are, so the top bit becomes the sign: 2147483648 -
        // 4294967296 = -2147483648. The same value in decimal is refused below, and by the same
        // rule $FFFFFFFF is -1.
        QTest::newRow("hex 80000000 is int min") << QByteArray("$80000000") << true << int(-2147483647 - 1);
        QTest::newRow("hex FFFFFFFF is -1") << QByteArray("$FFFFFFFF") << true << -1;

        QTest::newRow("empty") << QByteArray("") << false << 0;
        QTest::newRow("only blanks") << QByteArray("   ") << false << 0;
        QTest::newRow("only a sign") << QByteArray("-") << false << 0;
        QTest::newRow("only $") << QByteArray("$") << false << 0;
        QTest::newRow("only 0x") << QByteArray("0x") << false << 0;
        QTest::newRow("int max + 1") << QByteArray("2147483648") << false << 0;
        QTest::newRow("int min - 1") << QByteArray("-2147483649") << false << 0;
        QTest::newRow("far too large") << QByteArray("99999999999999999999999") << false << 0;
        // This needs a 33rd bit; it must be refused, not cut down to 0.
        QTest::newRow("hex over 32 bits") << QByteArray("$100000000") << false << 0;
        // Blanks are taken only at the front, before any sign, as this row and "- 5" show.
        QTest::newRow("trailing blank") << QByteArray("12 ") << false << 0;
        QTest::newRow("trailing letter") << QByteArray("12a") << false << 0;
        QTest::newRow("hex letter in decimal") << QByteArray("1F") << false << 0;
        QTest::newRow("not a hex digit") << QByteArray("$1G") << false << 0;
        QTest::newRow("blank after sign") << QByteArray("- 5") << false << 0;
        QTest::newRow("two signs") << QByteArray("--5") << false << 0;
        QTest::newRow("decimal point") << QByteArray("1.0") << false << 0;
        QTest::newRow("word") << QByteArray("yes") << false << 0;
    }
    void parse_int()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(int, expected);

        // The leading :: is needed: inside the class the plain name finds this test slot and hides
        // the function under test.
        const std::optional<std::int32_t> parsed = ::parse_int(text);
        // A failed QCOMPARE returns from the slot, so the value below is never read from an empty
        // optional.
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            QCOMPARE(*parsed, expected);
            QCOMPARE(str_to_int(text), expected);
        } else {
            QVERIFY_THROWS_EXCEPTION(ConvertError, str_to_int(text));
        }
    }

    void str_to_int_error_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");

        QTest::newRow("word") << QByteArray("abc") << QString("'abc' is not a valid integer value");
        QTest::newRow("empty") << QByteArray("") << QString("'' is not a valid integer value");
        QTest::newRow("blanks kept in the message")
            << QByteArray(" 12 ") << QString("' 12 ' is not a valid integer value");
        // The input is Windows-1251 bytes, while the message is expected in UTF-8, so the refused
        // text has to be converted on its way into it.
        QTest::newRow("cp1251 text shown as letters")
            << to_cp1251(u"порт"_s) << QString::fromUtf8("'порт' is not a valid integer value");
        QTest::newRow("line break kept") << QByteArray("\n") << QString("'\n' is not a valid integer value");
        // The length is given because a QByteArray made from the bare literal would stop at the
        // NUL and be empty, repeating the row above.
        QTest::newRow("NUL shown, not ending the message")
            << QByteArray("\0", 1) << QString("'\\x00' is not a valid integer value");
        // Control bytes appear as \x and two upper-case hexadecimal digits, 0x1f as \x1F; the line
        // break above is the exception and stays as it is.
        QTest::newRow("other control bytes shown")
            << QByteArray("\x01\x1f") << QString("'\\x01\\x1F' is not a valid integer value");
    }
    void str_to_int_error()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        try {
            str_to_int(text);
            // Reached only when nothing was thrown; without it, a text wrongly accepted would pass
            // the test unnoticed.
            QFAIL("no ConvertError");
        } catch (const ConvertError &error) {
            // what() is a C string and ends at the first NUL, so a raw NUL in the message would
            // lose everything after it; the escaped \x00 keeps the rest.
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
    }
};

QTEST_GUILESS_MAIN(TestDelphiInt)
#include "test_delphi_int.moc"
