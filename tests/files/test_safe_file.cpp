// Reading and saving a file by its name: what stands in its place decides, never what a link
// points to; a pipe never makes the reader wait, and a refused save leaves nothing behind.
#include "files/safe_file.h"
#include "tests/support/test_common.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace qvt;

using Problem = FileRead::Problem;
// The test tables below carry this enum as a column value, which goes through Qt's meta-type
// system. The macro specialises a Qt template, so it has to stand outside any class or namespace.
Q_DECLARE_METATYPE(Problem)
Q_DECLARE_METATYPE(qvt::FileTrust)

class TestSafeFile : public QObject {
    Q_OBJECT

    // Puts at dir's "state" what `planted` names ("file 0644", "link", "dangling link", "pipe",
    // "folder", "nothing"); a link points to "real", which holds 0123456789.
    static void plant(const QTemporaryDir &dir, const QByteArray &planted)
    {
        const QString path = dir.filePath("state");
        // Written for every kind of planting, so a test can check afterwards that "real" still
        // holds its ten bytes, even in the rows that make no link.
        write_file(dir.filePath("real"), "0123456789");
        const QList<QByteArray> words = planted.split(' ');
        if (words[0] == "file") {
            write_file(path, "0123456789");
            // The mode is parsed as octal, so "0644" gives rw-r--r--. It is set with chmod because
            // the mode a new file gets also depends on the umask of whoever runs the test.
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(words[1].toUInt(nullptr, 8))) == 0);
        } else if (planted == "link") {
            QVERIFY(QFile::link(dir.filePath("real"), path));
        } else if (planted == "dangling link") {
            // "gone" is never created: the link itself exists, but anything that follows it finds
            // nothing.
            QVERIFY(QFile::link(dir.filePath("gone"), path));
        } else if (planted == "pipe") {
            // Nobody opens the other end, so a plain blocking open for reading would wait here and
            // hang the test.
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (planted == "folder") {
            // "nothing" matches none of these branches, so the name stays free.
            QVERIFY(QDir().mkpath(path));
        }
    }

private slots:
    void what_stands_at_the_name_decides_data()
    {
        // Each row must stream its values in the order of these columns.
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
        // The first row reads the same mode without trouble; what differs is the trust asked for.
        // A refusal hands back no data.
        QTest::newRow("a file others may read, privately")
            << QByteArray("file 0644") << own << Problem::OpenToOthers << QByteArray() << qint64(0);
        // 0602 gives others the write bit but not the read bit, so a check of the read bits alone
        // would let this row through.
        QTest::newRow("a file others may write, privately")
            << QByteArray("file 0602") << own << Problem::OpenToOthers << QByteArray() << qint64(0);
        QTest::newRow("nothing") << QByteArray("nothing") << any << Problem::Missing << QByteArray() << qint64(0);
        QTest::newRow("a link to a file") << QByteArray("link") << any << Problem::Link << QByteArray() << qint64(0);
        // A check that follows links would call this name missing; the row expects the link itself
        // to be reported.
        QTest::newRow("a link to nothing")
            << QByteArray("dangling link") << any << Problem::Link << QByteArray() << qint64(0);
        QTest::newRow("a pipe") << QByteArray("pipe") << any << Problem::NotRegular << QByteArray() << qint64(0);
        QTest::newRow("a folder") << QByteArray("folder") << any << Problem::NotRegular << QByteArray() << qint64(0);
        // Reaching the limit is no problem in itself: of ten bytes the first four come back and
        // the other six are counted as unread.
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
        plant(dir, planted);
        const QList<QByteArray> words = planted.split(' ');
        // "file 0644 limit 4" splits into four words, and the last is the limit. The other rows
        // have at most two words and get 1024, far above the ten bytes planted.
        const qint64 limit = words.size() > 3 ? words[3].toLongLong() : 1024;

        const FileRead read = read_file_no_follow(path, limit, trust);
        QCOMPARE(read.problem, problem);
        QCOMPARE(read.data, data);
        QCOMPARE(read.unread_bytes, unread);
        // A refusal says what and where; a missing file is no error.
        const bool refused = problem != Problem::None && problem != Problem::Missing;
        // Checked both ways: a refusal must carry a text, and a successful read or a missing file
        // must leave it empty.
        QCOMPARE(!read.error.isEmpty(), refused);
        if (refused)
            QVERIFY2(read.error.contains(path), qPrintable(read.error));
    }

    void a_save_replaces_a_file_and_nothing_else_data()
    {
        QTest::addColumn<QByteArray>("planted");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("link"); // refused because a link stands there

        QTest::newRow("nothing") << QByteArray("nothing") << true << false;
        // The save is given no mode, so finding 0640 again on the new file shows that it was taken
        // over from the old one.
        QTest::newRow("a file") << QByteArray("file 0640") << true << false;
        QTest::newRow("a link to a file") << QByteArray("link") << false << true;
        QTest::newRow("a link to nothing") << QByteArray("dangling link") << false << true;
        QTest::newRow("a pipe") << QByteArray("pipe") << false << false;
        QTest::newRow("a folder") << QByteArray("folder") << false << false;
    }
    void a_save_replaces_a_file_and_nothing_else()
    {
        QFETCH(QByteArray, planted);
        QFETCH(bool, saved);
        QFETCH(bool, link);

        QTemporaryDir dir;
        const QString path = dir.filePath("state");
        plant(dir, planted);
        // QDir::System is needed for the pipe and the dangling link to be listed at all. The list
        // comes sorted by name, so it can be compared directly with the one taken after a refusal.
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        try {
            // The save either returns or throws FileError. Each way out first checks that the row
            // expected it, so neither a wrong success nor a wrong refusal passes unseen.
            SafeFile(path).save("new");
            QVERIFY(saved);
            QCOMPARE(file_bytes(path), QByteArray("new"));
            struct stat info {};
            QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
            if (planted.startsWith("file")) // a replaced file keeps its readers
                QCOMPARE(info.st_mode & 0777, mode_t(0640));
        } catch (const FileError &error) {
            QVERIFY2(!saved, qPrintable(error.message()));
            // Tells a refusal because of a link from one because of a pipe or a folder, where the
            // flag must be false.
            QCOMPARE(error.refused_link(), link);
            QCOMPARE(error.path(), path);
            QVERIFY2(error.message().contains(path), qPrintable(error.message()));
            // What stood there is as it was, what a link points to untouched, no temporary left.
            QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
            // The list above compares names only; this shows that a planted link is still a link
            // and was not replaced by a file of the same name.
            QCOMPARE(QFileInfo(path).isSymLink(), link);
            QCOMPARE(file_bytes(dir.filePath("real")), QByteArray("0123456789"));
        }
    }

    // The journal appends to the file it made and removes it when it is written: neither goes
    // through a link planted at its name.
    void append_and_remove_touch_no_link_target_data()
    {
        QTest::addColumn<QByteArray>("planted");
        QTest::addColumn<bool>("appended");
        QTest::addColumn<bool>("link"); // the append refused because a link stands there

        QTest::newRow("a file") << QByteArray("file 0600") << true << false;
        QTest::newRow("a link to a file") << QByteArray("link") << false << true;
        QTest::newRow("a link to nothing") << QByteArray("dangling link") << false << true;
        // Appending does not create the file: with nothing at the name it fails, and the error
        // must not blame a link.
        QTest::newRow("nothing") << QByteArray("nothing") << false << false;
    }
    void append_and_remove_touch_no_link_target()
    {
        QFETCH(QByteArray, planted);
        QFETCH(bool, appended);
        QFETCH(bool, link);

        QTemporaryDir dir;
        const QString path = dir.filePath("state");
        plant(dir, planted);
        try {
            // Returns a plain descriptor that the caller owns, hence the close below before the
            // file is read back.
            const int fd = open_to_append(path);
            QVERIFY(appended);
            QCOMPARE(::write(fd, "ab", 2), ssize_t(2));
            ::close(fd);
            // The ten old bytes followed by the two new ones: the open neither emptied the file
            // nor wrote from its start.
            QCOMPARE(file_bytes(path), QByteArray("0123456789ab"));
        } catch (const FileError &error) {
            QVERIFY2(!appended, qPrintable(error.message()));
            QCOMPARE(error.refused_link(), link);
            QVERIFY2(error.message().contains(path), qPrintable(error.message()));
        }
        remove_file(path); // nothing there is no failure
        // exists() follows links and is false for a dangling one even while the link is there, so
        // isSymLink() has to be asked as well.
        QVERIFY(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink());
        QCOMPARE(file_bytes(dir.filePath("real")), QByteArray("0123456789"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The include below brings in
// the moc output that a Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TestSafeFile)
#include "test_safe_file.moc"
