// Reading a file by its name: what stands in its place decides, never what a link points to,
// and a pipe never makes the reader wait.
#include "files/safe_file.h"
#include "tests/support/test_common.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace qvt;

using Problem = FileRead::Problem;
Q_DECLARE_METATYPE(Problem)
Q_DECLARE_METATYPE(qvt::FileTrust)

class TestSafeFile : public QObject {
    Q_OBJECT
private slots:
    void what_stands_at_the_name_decides_data()
    {
        QTest::addColumn<QByteArray>("planted"); // what is put at the name
        QTest::addColumn<FileTrust>("trust");
        QTest::addColumn<Problem>("problem");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("unread");

        const auto any = FileTrust::AnyOwner;
        const auto own = FileTrust::PrivateToUs;
        QTest::newRow("a file") << QByteArray("file 0644") << any << Problem::None << QByteArray("0123456789")
                                << qint64(0);
        QTest::newRow("a private file, privately")
            << QByteArray("file 0600") << own << Problem::None << QByteArray("0123456789") << qint64(0);
        QTest::newRow("a file others may read, privately")
            << QByteArray("file 0644") << own << Problem::OpenToOthers << QByteArray() << qint64(0);
        QTest::newRow("a file others may write, privately")
            << QByteArray("file 0602") << own << Problem::OpenToOthers << QByteArray() << qint64(0);
        QTest::newRow("nothing") << QByteArray("nothing") << any << Problem::Missing << QByteArray() << qint64(0);
        QTest::newRow("a link to a file") << QByteArray("link") << any << Problem::Link << QByteArray() << qint64(0);
        QTest::newRow("a link to nothing")
            << QByteArray("dangling link") << any << Problem::Link << QByteArray() << qint64(0);
        QTest::newRow("a pipe") << QByteArray("pipe") << any << Problem::NotRegular << QByteArray() << qint64(0);
        QTest::newRow("a folder") << QByteArray("folder") << any << Problem::NotRegular << QByteArray() << qint64(0);
        QTest::newRow("more than the limit")
            << QByteArray("file 0644 limit 4") << any << Problem::None << QByteArray("0123") << qint64(6);
    }
    void what_stands_at_the_name_decides()
    {
        QFETCH(QByteArray, planted);
        QFETCH(FileTrust, trust);
        QFETCH(Problem, problem);
        QFETCH(QByteArray, data);
        QFETCH(qint64, unread);

        QTemporaryDir dir;
        const QString path = dir.filePath("state");
        const QString real = dir.filePath("real");
        write_file(real, "0123456789");
        const QList<QByteArray> words = planted.split(' ');
        qint64 limit = 1024;
        if (words[0] == "file") {
            write_file(path, "0123456789");
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(words[1].toUInt(nullptr, 8))) == 0);
            if (words.size() > 3)
                limit = words[3].toLongLong();
        } else if (planted == "link") {
            QVERIFY(QFile::link(real, path));
        } else if (planted == "dangling link") {
            QVERIFY(QFile::link(dir.filePath("gone"), path));
        } else if (planted == "pipe") {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (planted == "folder") {
            QVERIFY(QDir().mkpath(path));
        }

        const FileRead read = read_file_no_follow(path, limit, trust);
        QCOMPARE(read.problem, problem);
        QCOMPARE(read.data, data);
        QCOMPARE(read.unread_bytes, unread);
        // A refusal says what and where; a missing file is no error.
        const bool refused = problem != Problem::None && problem != Problem::Missing;
        QCOMPARE(!read.error.isEmpty(), refused);
        if (refused)
            QVERIFY2(read.error.contains(path), qPrintable(read.error));
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "test_safe_file.moc"
