// The event log: time stamps at Moscow time, lines kept as cp1251 bytes in blocks, the file
// it saves and the list model the window shows.
#include "log/event_log.h"
#include "log/time_stamp.h"
#include "tests/support/test_common.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvt;

namespace {

// What a line in the saved file takes beyond its message: "Server started" has 14 bytes, so its
// line takes 26.
constexpr qsizetype stamp_overhead = 9 + 1 + 2; // "HH:MM:SS." + ' ' + CR LF

// A Russian text and the same text as Windows-1251 bytes, one byte per character.
const QString filler_text = QString::fromUtf8("Пилот Ёжик сбит над №7, вылет «Як-9»; ");
// The literal is broken before "7" because a hex escape takes in every hex digit that follows:
// written together, \xB9 and 7 would be read as one escape.
const QByteArray filler_bytes = "\xCF\xE8\xEB\xEE\xF2 \xA8\xE6\xE8\xEA \xF1\xE1\xE8\xF2 "
                                "\xED\xE0\xE4 \xB9"
                                "7, \xE2\xFB\xEB\xE5\xF2 \xAB\xDF\xEA-9\xBB; ";

// Repeats the sample and cuts the last copy, so the result has exactly the length asked for. The
// sample has 38 bytes, so filler(40) is one whole copy and two bytes of the next; a length of 0
// gives an empty text.
QByteArray filler(qsizetype length)
{
    QByteArray text;
    text.reserve(length);
    while (text.size() < length)
        text.append(filler_bytes.first(std::min(filler_bytes.size(), length - text.size())));
    return text;
}

// Makes the same cuts as filler(), but in characters. As each character is one byte in cp1251,
// both give the same text for the same length, which lets save() check the rows shown against the
// bytes logged.
QString filler_string(qsizetype length)
{
    QString text;
    while (text.size() < length)
        text.append(filler_text.first(std::min(filler_text.size(), length - text.size())));
    return text;
}

// The stamp worked out by other means than the code under test.
QByteArray moscow_stamp(QTime utc) { return utc.addSecs(3 * 3600).toString("HH:mm:ss.").toLatin1(); }

} // namespace

// The log takes its clock as a callable that returns UTC time, so each test sets the time itself
// and knows the stamp to expect, three hours later. Lines are checked as cp1251 bytes through
// line() and the saved file, and as Unicode text through the model.
class TestEventLog : public QObject {
    Q_OBJECT
private slots:
    void time_stamp_data()
    {
        QTest::addColumn<QTime>("utc");
        QTest::addColumn<QByteArray>("stamp");

        // 21:30 and three hours make 24:30, which has to come out as 00:30 and not as hour 24.
        QTest::newRow("evening wraps past midnight") << QTime(21, 30, 0) << QByteArray("00:30:00.");
        QTest::newRow("midnight in Moscow") << QTime(21, 0, 0) << QByteArray("00:00:00.");
        QTest::newRow("last second of the day") << QTime(20, 59, 59) << QByteArray("23:59:59.");
        QTest::newRow("late UTC evening") << QTime(23, 59, 59) << QByteArray("02:59:59.");
        QTest::newRow("UTC midnight") << QTime(0, 0, 0) << QByteArray("03:00:00.");
        QTest::newRow("morning") << QTime(6, 0, 0) << QByteArray("09:00:00.");
        QTest::newRow("two digit hour") << QTime(7, 0, 0) << QByteArray("10:00:00.");
        QTest::newRow("leading zeros") << QTime(4, 5, 9) << QByteArray("07:05:09.");
        // The fraction is cut off, not rounded: 56.999 seconds stay 56.
        QTest::newRow("milliseconds ignored") << QTime(12, 34, 56, 999) << QByteArray("15:34:56.");
    }
    void time_stamp()
    {
        QFETCH(QTime, utc);
        QFETCH(QByteArray, stamp);
        QCOMPARE(get_time_str([utc] { return utc; }), stamp);
    }

    void line_is_stamp_space_text_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("plain") << QByteArray("Server started");
        // An empty message still gives a line: the stamp and the space after it.
        QTest::newRow("empty message") << QByteArray("");
        QTest::newRow("cp1251 text") << filler(40);
        QTest::newRow("blanks kept") << QByteArray("  two  ");
    }
    void line_is_stamp_space_text()
    {
        QFETCH(QByteArray, text);
        EventLog log([] { return QTime(4, 5, 9); });
        log.add_log(from_cp1251(text));
        QCOMPARE(log.size(), 1);
        QCOMPARE(to_cp1251(log.line(0)), "07:05:09. " + text);
        // The stamp alone ends with its dot; the space belongs to the line.
        QCOMPARE(log.last_stamp(), QByteArray("07:05:09."));
    }

    // Whoever wrote a line, a control byte in it never breaks it: an error's text that ends in
    // a line break would otherwise put an unstamped half-line in the saved file.
    void control_bytes_never_break_a_line_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        // The one byte 0x0A turns into four visible characters: a backslash, x, 0 and A.
        QTest::newRow("line feed at the end") << QByteArray("'\n' is not a valid integer value\n")
                                              << QByteArray("'\\x0A' is not a valid integer value\\x0A");
        QTest::newRow("carriage return inside") << QByteArray("a\rb") << QByteArray("a\\x0Db");
        // The backslash itself is not escaped, so a text that has been through this once does not
        // change when it is logged again.
        QTest::newRow("already escaped stays as it is") << QByteArray("a\\x0Ab") << QByteArray("a\\x0Ab");
    }
    void control_bytes_never_break_a_line()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        EventLog log([] { return QTime(4, 5, 9); });
        log.add_log(from_cp1251(text));
        QCOMPARE(to_cp1251(log.line(0)), "07:05:09. " + shown);
    }

    void save_data()
    {
        // The lengths of the messages, in the order they are logged.
        QTest::addColumn<QList<qsizetype>>("lengths");

        const qsizetype block = EventLog::block_size;
        // The bytes the first line takes, 112 with its stamp and line end. Taking these and the
        // second line's own overhead from the block size gives the message that ends exactly at
        // the block's edge; the next row adds one byte.
        const qsizetype first = 100 + stamp_overhead;
        QTest::newRow("no lines") << QList<qsizetype>{};
        QTest::newRow("one empty message") << QList<qsizetype>{0};
        QTest::newRow("a few short lines") << QList<qsizetype>{1, 0, 60, 17};
        QTest::newRow("second line fills the block exactly")
            << QList<qsizetype>{100, block - first - stamp_overhead, 10};
        QTest::newRow("second line one byte past the block")
            << QList<qsizetype>{100, block - first - stamp_overhead + 1, 10};
        QTest::newRow("line exactly one block long") << QList<qsizetype>{block - stamp_overhead, 5};
        // Longer than a block, with short lines on both sides, so the order around the long line
        // is tested too.
        QTest::newRow("line longer than a block") << QList<qsizetype>{50, block * 3 / 2, 50, 0};
        QTest::newRow("longer than a block first") << QList<qsizetype>{block + 1, 50};

        QList<qsizetype> many;
        for (qsizetype i = 0; i < 50000; ++i)
            many << (i * 37) % 211;
        // One line larger than a block in the midst of the short ones, whose lengths run through
        // all values from 0 to 210.
        many[25000] = block + 12345;
        QTest::newRow("50000 lines over several blocks") << many;
    }
    void save()
    {
        QFETCH(QList<qsizetype>, lengths);

        QTime now(20, 0, 0);
        // The clock reads now by reference, so changing it in the loop below sets the stamp of the
        // next line.
        EventLog log([&now] { return now; });
        QByteArray expected;
        QList<QByteArray> lines;
        for (qsizetype i = 0; i < lengths.size(); ++i) {
            now = QTime(20, 0, 0).addSecs(int(i * 7)); // crosses midnight in Moscow
            const QByteArray text = filler(lengths[i]);
            log.add_log(from_cp1251(text));
            lines << moscow_stamp(now) + ' ' + text;
            expected += lines.back() + "\r\n";
        }

        const QString path = dir_.filePath("event.log");
        {
            // Every row saves to the same name, where a file of over 5000 bytes is put first: a
            // save that did not drop the old content would leave its tail after a short log. The
            // braces close the file before the save.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older log, longer than some of the new ones\r\n" + QByteArray(5000, 'x'));
        }
        log.save(path);
        const QByteArray saved = file_bytes(path);
        // The sizes go first because a mismatch here prints both numbers, while the comparison of
        // the contents only says that they differ.
        QCOMPARE(saved.size(), expected.size());
        QVERIFY(saved == expected);

        // Saving must not use up the log: all lines can still be read afterwards.
        QCOMPARE(log.size(), lengths.size());
        for (qsizetype i = 0; i < lengths.size(); ++i) {
            if (to_cp1251(log.line(i)) != lines[i])
                QFAIL(qPrintable(QString("line %1 of %2 differs").arg(i).arg(lengths.size())));
        }

        // No event loop has run since the lines were added, so the model would still show no rows
        // without this call.
        log.publish_pending();
        QCOMPARE(log.rowCount(), int(lengths.size()));
        for (qsizetype i = 0; i < lengths.size(); ++i) {
            const QString shown = log.data(log.index(int(i)), Qt::DisplayRole).toString();
            const QString wanted = QString::fromLatin1(moscow_stamp(QTime(20, 0, 0).addSecs(int(i * 7)))) + ' ' +
                                   filler_string(lengths[i]);
            if (shown != wanted)
                QFAIL(qPrintable(QString("row %1 of %2 shows the wrong text").arg(i).arg(lengths.size())));
        }
    }

    void save_error_data()
    {
        QTest::addColumn<QString>("setup"); // how the path is made impossible
        QTest::addColumn<bool>("relative");

        QTest::newRow("missing folder") << "missing" << false;
        QTest::newRow("parent is a regular file") << "file" << false;
        QTest::newRow("path is a folder") << "folder" << false;
        QTest::newRow("relative path named absolute") << "missing" << true;
    }
    void save_error()
    {
        QFETCH(QString, setup);
        QFETCH(bool, relative);

        QTemporaryDir dir;
        QString absolute;
        if (setup == "missing") {
            absolute = dir.filePath("no/such/folder/event.log");
        } else if (setup == "file") {
            QFile plain(dir.filePath("plain"));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            // Treats a regular file as a folder, so nothing can be created below it.
            absolute = dir.filePath("plain/event.log");
        } else {
            QVERIFY(QDir(dir.path()).mkdir("event.log"));
            absolute = dir.filePath("event.log");
        }
        // The current folder belongs to the whole process. It is put back before the checks on the
        // message, since a failed check leaves the function at once.
        const QString saved_current = QDir::currentPath();
        QString path = absolute;
        if (relative) {
            QVERIFY(QDir::setCurrent(dir.path()));
            path = QDir(dir.path()).relativeFilePath(absolute);
        }

        EventLog log([] { return QTime(9, 0, 0); });
        log.add_log(u"text");
        // Stays empty if the save throws nothing, and then the check on its start fails.
        QString message;
        try {
            log.save(path);
        } catch (const LogSaveError &error) {
            message = QString::fromUtf8(error.what());
        }
        QDir::setCurrent(saved_current);
        // The message names the absolute path even when save() was given a relative one.
        const QString start = "Cannot create file \"" + absolute + "\". ";
        QVERIFY2(message.startsWith(start), qPrintable(message));
        QVERIFY2(message.size() > start.size(), "no reason given");
    }

    void model_publishes_in_batches()
    {
        EventLog log([] { return QTime(9, 0, 0); });
        // Watches the model from here on and reports any breach of the item model rules as a test
        // failure.
        QAbstractItemModelTester tester(&log, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);

        QCOMPARE(log.rowCount(), 0);
        log.add_log(u"first");
        log.add_log(from_cp1251("\xCF\xE8\xEB\xEE\xF2")); // "Пилот"
        QCOMPARE(log.size(), 2);
        // The lines are stored at once, but the model does not count them until it has announced
        // them. Row 0 therefore has no valid index yet, and its data is empty.
        QCOMPARE(log.rowCount(), 0);
        QVERIFY(!log.data(log.index(0), Qt::DisplayRole).isValid());

        // One tick of the publishing timer announces the whole burst at once.
        QTRY_COMPARE(log.rowCount(), 2);
        QCOMPARE(inserted.size(), 1);
        // Arguments 1 and 2 of rowsInserted are the first and last new row, so the burst of two is
        // announced as rows 0 to 1.
        QCOMPARE(inserted[0][1].toInt(), 0);
        QCOMPARE(inserted[0][2].toInt(), 1);
        QCOMPARE(log.data(log.index(1), Qt::DisplayRole).toString(), QString::fromUtf8("12:00:00. Пилот"));

        // Publishing at once, then letting the pending turn run, announces nothing twice.
        for (int i = 0; i < 3; ++i)
            log.add_log(u"more");
        log.publish_pending();
        QCOMPARE(log.rowCount(), 5);
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(inserted[1][1].toInt(), 2);
        QCOMPARE(inserted[1][2].toInt(), 4);
        // Gives the turn set off by the three lines time to come; it finds them already published
        // and must announce no empty or repeated range.
        QTest::qWait(2 * EventLog::publish_interval_ms);
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(log.data(log.index(4), Qt::DisplayRole).toString(), QString("12:00:00. more"));

        // A row is a list item: it has no children.
        QCOMPARE(log.rowCount(log.index(0)), 0);
    }

private:
    // Shared by the rows of save() and removed together with the test object.
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TestEventLog)
#include "test_event_log.moc"
