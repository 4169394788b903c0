// The code page as the program converts it must be the code page as Qt's converter reads and
// writes it, on every byte and every character: the log file, the tables and main.ini hold what
// earlier versions wrote through Qt's converter.
#include "text/cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtTest>

using namespace qvt;

class TestCp1251 : public QObject {
    Q_OBJECT
    QStringDecoder qt_decoder{"windows-1251", QStringConverter::Flag::Stateless};
    QStringEncoder qt_encoder{"windows-1251", QStringConverter::Flag::Stateless};

private slots:
    void every_byte_reads_as_qt_reads_it()
    {
        QByteArray all(256, Qt::Uninitialized);
        for (int byte = 0; byte < 256; ++byte)
            all[byte] = char(byte);
        QCOMPARE(from_cp1251(all), qt_decoder.decode(all));
        QCOMPARE(to_cp1251(from_cp1251(all)), all);
    }

    // Characters outside the code page, and those ICU drops (zero-width ones), come out as Qt's
    // converter writes them, alone and amid the code page's own.
    void every_character_writes_as_qt_writes_it()
    {
        for (int c = 0; c < 0x10000; ++c) {
            const QChar ch{char16_t(c)};
            const QString alone{ch};
            const QString amid = QString::fromUtf8("Пилот ") + ch + u'x';
            if (to_cp1251(alone) != QByteArray(qt_encoder.encode(alone)) ||
                to_cp1251(amid) != QByteArray(qt_encoder.encode(amid)))
                QFAIL(qPrintable(QStringLiteral("U+%1 is written otherwise").arg(c, 4, 16, QLatin1Char('0'))));
        }
    }

    void texts_beyond_the_code_page_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("a character beyond 16 bits") << QString::fromUtf8("файл 😀.ini");
        QTest::newRow("a lone high surrogate at the end") << QString::fromUtf8("ab") + QChar(0xD800);
        QTest::newRow("a lone low surrogate") << QChar(0xDC00) + QString::fromUtf8("Я");
        QTest::newRow("a zero-width joiner") << QString::fromUtf8("a\u200Db");
        QTest::newRow("NUL inside") << QString::fromUtf8("a") + QChar(0) + QString::fromUtf8("б");
    }
    void texts_beyond_the_code_page()
    {
        QFETCH(QString, text);
        QCOMPARE(to_cp1251(text), QByteArray(qt_encoder.encode(text)));
    }
};

QTEST_APPLESS_MAIN(TestCp1251)
#include "test_cp1251.moc"
