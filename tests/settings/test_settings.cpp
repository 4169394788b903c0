// main.ini: reading by the Windows profile rules, the integers of the game's tools, the
// protected password and saving over a file the user keeps other things in.
#include "db/connection.h"
#include "log/event_log.h"
#include "settings/ini_file.h"
#include "settings/password_box.h"
#include "settings/settings.h"
#include "settings/settings_check.h"
#include "station/connection_settings.h"
#include "station/password_seal.h"
#include "tests/support/test_common.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

// Restores the working folder when a test that changed it ends, passed or not.
struct CurrentFolder {
    // The folder is taken when the object is made, so it has to be declared before the test calls
    // setCurrent.
    QString saved = QDir::currentPath();
    // Runs on the early return that a failed QVERIFY or QCOMPARE makes too, which a plain call at
    // the end of the test would miss.
    ~CurrentFolder() { QDir::setCurrent(saved); }
};

} // namespace

// QtTest runs each slot once for every row of the slot with the same name and _data behind it, or
// once if there is none. The tests share no state: each works in a QTemporaryDir of its own. A
// slot named like the function it tests hides that function inside the class, which is why the
// calls are written ::read_settings.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // The rows fix the reading rules one at a time. The expected "<default>" means the key was not
    // found at all, which the code keeps apart from a key found with an empty value.
    void read_string_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected"); // read as connection/host, default "<default>"

        // Longer than the longest value that is read back, so that first(n) can cut both sides of
        // the limit out of one array.
        const QByteArray long_value(3000, 'v');
        QTest::newRow("plain") << QByteArray("[connection]\r\nhost=db\r\n") << QByteArray("db");
        QTest::newRow("lines ended by LF alone") << QByteArray("[connection]\nhost=db\n") << QByteArray("db");
        QTest::newRow("lines ended by CR alone") << QByteArray("[connection]\rhost=db\r") << QByteArray("db");
        QTest::newRow("mixed line ends") << QByteArray("[other]\rx=1\n[connection]\r\nuser=u\rhost=db")
                                         << QByteArray("db");
        QTest::newRow("names ignore case") << QByteArray("[CONNECTION]\r\nHoSt=db\r\n") << QByteArray("db");
        // Only the outer blanks go: "  host \t=  a b \t" gives the key host and the value "a b",
        // with the blank in the middle kept.
        QTest::newRow("blanks around key and value dropped")
            << QByteArray("[connection]\r\n  host \t=  a b \t\r\n") << QByteArray("a b");
        // Blanks are trimmed before the quotes are taken off, not after. Quotes are therefore the
        // way to keep a value's outer blanks: "\" a b \"" is read as " a b ".
        QTest::newRow("double quotes dropped")
            << QByteArray("[connection]\r\nhost=\" a b \"\r\n") << QByteArray(" a b ");
        QTest::newRow("single quotes dropped") << QByteArray("[connection]\r\nhost='db'\r\n") << QByteArray("db");
        // Four quotes around db leave two: one from each end is removed and the rest belongs to
        // the value.
        QTest::newRow("only one pair of quotes dropped")
            << QByteArray("[connection]\r\nhost=\"\"db\"\"\r\n") << QByteArray("\"db\"");
        QTest::newRow("quotes that differ kept") << QByteArray("[connection]\r\nhost=\"db'\r\n") << QByteArray("\"db'");
        // One character cannot be both the opening and the closing quote. Code that compares the
        // first and last characters must also ask for a length of two, or this value would be cut
        // wrongly.
        QTest::newRow("lone quote kept") << QByteArray("[connection]\r\nhost=\"\r\n") << QByteArray("\"");
        // The key is there, so its empty value is the answer. This lets a user blank a setting on
        // purpose, as an empty password does.
        QTest::newRow("empty value is empty, not the default")
            << QByteArray("[connection]\r\nhost=\r\n") << QByteArray("");
        QTest::newRow("blank value is empty") << QByteArray("[connection]\r\nhost=   \r\n") << QByteArray("");
        QTest::newRow("empty quotes are empty") << QByteArray("[connection]\r\nhost=\"\"\r\n") << QByteArray("");
        QTest::newRow("equals sign inside the value")
            << QByteArray("[connection]\r\nhost=a=b\r\n") << QByteArray("a=b");
        // HOST and host are the same key, since case is ignored, so the second line is a duplicate
        // and the first one counts.
        QTest::newRow("first key wins") << QByteArray("[connection]\r\nhost=first\r\nHOST=second\r\n")
                                        << QByteArray("first");
        // [Connection] repeats [connection]. The search ends with the first section of that name
        // and does not go on into the later one.
        QTest::newRow("first section wins")
            << QByteArray("[connection]\r\nhost=first\r\n[other]\r\n[Connection]\r\nhost=second\r\n")
            << QByteArray("first");
        QTest::newRow("key of another section not used")
            << QByteArray("[other]\r\nhost=db\r\n[connection]\r\nuser=x\r\n") << QByteArray("<default>");
        QTest::newRow("key before any section not used")
            << QByteArray("host=db\r\n[connection]\r\n") << QByteArray("<default>");
        QTest::newRow("missing section") << QByteArray("[other]\r\nsave_log=1\r\n") << QByteArray("<default>");
        QTest::newRow("missing key") << QByteArray("[connection]\r\nuser=x\r\n") << QByteArray("<default>");
        // Names are compared whole: neither ";host" nor "hostname" may match host, though both
        // contain it.
        QTest::newRow("key with a prefix is another key")
            << QByteArray("[connection]\r\n;host=db\r\nhostname=db\r\n") << QByteArray("<default>");
        QTest::newRow("empty file") << QByteArray() << QByteArray("<default>");
        QTest::newRow("LF line ends") << QByteArray("[connection]\nhost=db\n") << QByteArray("db");
        QTest::newRow("no line end after the last line") << QByteArray("[connection]\r\nhost=db") << QByteArray("db");
        // These bytes, F1 E5 F0 E2 E5 F0, are not valid UTF-8, because F1 must be followed by a
        // byte from 80 to BF. The file is therefore taken as Windows-1251 and the value comes back
        // unchanged.
        QTest::newRow("cp1251 value kept as bytes")
            << QByteArray("[connection]\r\nhost=") + to_cp1251(u"сервер"_s) + "\r\n"
            << to_cp1251(u"сервер"_s);
        // 2047 is the last length that is read whole. This row and the next one stand on the two
        // sides of the limit: with 2048 characters just the last one is lost.
        QTest::newRow("2047 characters read whole")
            << QByteArray("[connection]\r\nhost=") + long_value.first(2047) + "\r\n"
            << long_value.first(2047);
        QTest::newRow("2048 characters cut to 2047")
            << QByteArray("[connection]\r\nhost=") + long_value.first(2048) + "\r\n"
            << long_value.first(2047);
        QTest::newRow("3000 characters cut to 2047") << QByteArray("[connection]\r\nhost=") + long_value + "\r\n"
                                                     << long_value.first(2047);
    }
    // Writes the row's bytes as the whole file and always asks for the same key, so what differs
    // between rows is the file alone.
    void read_string()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("main.ini");
        write_file(path, content);
        QCOMPARE(IniFile(path).read_string("connection", "host", "<default>"), expected);
    }

    // A path with no file behind it is no error for IniFile: the object is made and every read
    // gives its default. read_bool is asked with both defaults, so an answer fixed to true or
    // false could not pass.
    void read_string_missing_file()
    {
        QTemporaryDir dir;
        const IniFile ini(dir.filePath("main.ini"));
        QCOMPARE(ini.read_string("connection", "host", "<default>"), QByteArray("<default>"));
        QCOMPARE(ini.read_bool("other", "save_log", true), true);
        QCOMPARE(ini.read_bool("other", "save_log", false), false);
    }

    // Where the line holds a readable number, the fallback is the opposite of the expected value.
    // A reader that wrongly fell back would then fail the row.
    void read_bool_data()
    {
        QTest::addColumn<QByteArray>("line"); // the whole key line under [other]; empty: no key
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("expected");

        QTest::newRow("absent, default true") << QByteArray() << true << true;
        QTest::newRow("absent, default false") << QByteArray() << false << false;
        QTest::newRow("0") << QByteArray("flag=0") << true << false;
        QTest::newRow("1") << QByteArray("flag=1") << false << true;
        QTest::newRow("any non-zero is true") << QByteArray("flag=2") << false << true;
        QTest::newRow("negative is true") << QByteArray("flag=-1") << false << true;
        // The dollar sign marks a hexadecimal number in Delphi's notation, so $1F is 31, which is
        // not zero and so true. The 0x form is accepted as well, as the next row shows with a
        // zero.
        QTest::newRow("$1F") << QByteArray("flag=$1F") << false << true;
        QTest::newRow("0x0") << QByteArray("flag=0x0") << true << false;
        QTest::newRow("blanks and quotes around 0") << QByteArray("flag = \"0\" ") << true << false;
        // read_bool takes integers only, so a word leaves the default as it was. The words yes and
        // no are understood one level up, in read_settings, whose rows below expect
        // use_history=yes to be true.
        QTest::newRow("yes keeps default true") << QByteArray("flag=yes") << true << true;
        QTest::newRow("yes keeps default false") << QByteArray("flag=yes") << false << false;
        QTest::newRow("true keeps default false") << QByteArray("flag=true") << false << false;
        QTest::newRow("empty keeps default true") << QByteArray("flag=") << true << true;
        QTest::newRow("empty keeps default false") << QByteArray("flag=") << false << false;
        QTest::newRow("1.0 keeps default false") << QByteArray("flag=1.0") << false << false;
        // 99999999999 does not fit in 32 bits, where the largest signed value is 2147483647. It
        // counts as unreadable and is not wrapped round to some other number.
        QTest::newRow("too large keeps default false") << QByteArray("flag=99999999999") << false << false;
    }
    void read_bool()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, fallback);
        QFETCH(bool, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("main.ini");
        // An empty row line leaves a blank line under [other]: the section is there and the key is
        // not, which is the case the "absent" rows need.
        write_file(path, "[other]\r\n" + line + "\r\n");
        QCOMPARE(IniFile(path).read_bool("other", "flag", fallback), expected);
    }

    // Each row gives the whole file and all six values expected from it, so a key that is missing
    // from the content also checks its default: localhost, root, no password, 7777, log on,
    // history off.
    void read_settings_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<bool>("save_log");
        QTest::addColumn<bool>("use_history");

        QTest::newRow("no file gives the defaults") << QByteArray() << QByteArray("localhost") << QByteArray("root")
                                                    << QByteArray("") << QByteArray("7777") << true << false;
        // Unlike the row before, this one has a file, with no bytes in it. read_settings() tells
        // them apart with isNull(), which is false here, so the file is written.
        QTest::newRow("empty file gives the defaults")
            << QByteArray("") << QByteArray("localhost") << QByteArray("root") << QByteArray("") << QByteArray("7777")
            << true << false;
        QTest::newRow("every key set") << QByteArray(
                                              "[connection]\r\nhost=db.example\r\nuser=operator\r\npassword=secret\r\n"
                                              "port=8888\r\n[other]\r\nsave_log=0\r\nuse_history=1\r\n")
                                       << QByteArray("db.example") << QByteArray("operator") << QByteArray("secret")
                                       << QByteArray("8888") << false << true;
        // The defaults stand in for missing keys, not for empty ones. Putting localhost in place
        // of an empty host would undo what the user wrote.
        QTest::newRow("text keys present but empty read empty")
            << QByteArray("[connection]\r\nhost=\r\nuser=\r\npassword=\r\nport=\r\n") << QByteArray("")
            << QByteArray("") << QByteArray("") << QByteArray("") << true << false;
        QTest::newRow("words as booleans are read")
            << QByteArray("[other]\r\nsave_log=no\r\nuse_history=yes\r\n") << QByteArray("localhost")
            << QByteArray("root") << QByteArray("") << QByteArray("7777") << false << true;
        // The port is carried as text and only trimmed. "80x" passes through read_settings
        // unchanged, so code that needs a number has to convert it and deal with failure itself.
        QTest::newRow("port kept as text")
            << QByteArray("[connection]\r\nport= 80x \r\n") << QByteArray("localhost") << QByteArray("root")
            << QByteArray("") << QByteArray("80x") << true << false;
        // A stored password without the sbox1: mark is taken as clear text. Files written before
        // sealing still open this way, and their next save seals the value.
        QTest::newRow("older file with a clear cp1251 password")
            << QByteArray("[Connection]\r\nPassword=") + to_cp1251(u"Пароль Ёж"_s) + "\r\n"
            << QByteArray("localhost") << QByteArray("root") << to_cp1251(u"Пароль Ёж"_s) << QByteArray("7777") << true
            << false;
    }
    void read_settings()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = settings_path(dir.path());
        if (!content.isNull())
            write_file(path, content);

        // No key file exists at this path, and none is needed: the passwords in these rows are
        // empty or in clear, so nothing has to be opened and password_unreadable must stay false.
        const Settings settings = ::read_settings(path, PasswordBox(dir.filePath("key/password.key")));
        // QTEST compares with the row's column of the given name, so the column names in
        // read_settings_data() and these strings have to be changed together.
        QTEST(settings.host, "host");
        QTEST(settings.user, "user");
        QTEST(settings.password, "password");
        QTEST(settings.port, "port");
        QTEST(settings.save_log, "save_log");
        QTEST(settings.use_history, "use_history");
        QCOMPARE(settings.password_unreadable, false);
    }

    // The rows vary what is in the file before the save. The values saved differ from those
    // already there, so a key that was not rewritten would show up when the file is read back.
    void round_trip_data()
    {
        QTest::addColumn<QByteArray>("initial"); // null: no file yet
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("save_log");
        QTest::addColumn<bool>("use_history");
        QTest::addColumn<QByteArray>("end"); // every line's end in the saved file

        // Ё and № lie outside the run from А to я in Windows-1251 (A8 and B9, not C0 to FF), so a
        // conversion that handles only that run would spoil this password.
        const QByteArray cyrillic = to_cp1251(u"пароль Ёж №1"_s);
        QTest::newRow("new file") << QByteArray() << cyrillic << false << true << QByteArray("\r\n");
        QTest::newRow("file with every key") << QByteArray("[connection]\r\nhost=x\r\nuser=y\r\n"
                                                           "password=z\r\nport=1\r\n[other]\r\n"
                                                           "save_log=1\r\nuse_history=0\r\n")
                                             << cyrillic << false << true << QByteArray("\r\n");
        // user, password, port and use_history are missing here and have to be added. The added
        // lines must take the file's LF, not the CR LF that a new file gets.
        QTest::newRow("file with LF line ends") << QByteArray("[connection]\nhost=x\n\n[other]\nsave_log=0\n")
                                                << cyrillic << true << false << QByteArray("\n");
        QTest::newRow("empty password") << QByteArray() << QByteArray() << true << false << QByteArray("\r\n");
        // A value is cut at 2047 bytes on reading, and the sealed form is longer than the clear
        // one. In base64, 1490 bytes alone take 1988 characters, before the sbox1: mark and what
        // the seal itself adds, so this row proves that the longest allowed password still comes
        // back whole.
        QTest::newRow("longest password that fits sealed")
            << QByteArray() << QByteArray(PasswordBox::max_clear_length, 'p') << true << false << QByteArray("\r\n");
    }
    void round_trip()
    {
        QFETCH(QByteArray, initial);
        QFETCH(QByteArray, password);
        QFETCH(bool, save_log);
        QFETCH(bool, use_history);
        QFETCH(QByteArray, end);

        QTemporaryDir dir;
        const QString path = settings_path(dir.path());
        // The folder config does not exist yet. The save has to make it along with the key, or the
        // rows with a password could not be sealed.
        const QString key_path = dir.filePath("config/password.key");
        if (!initial.isNull())
            write_file(path, initial);

        Settings saved;
        saved.host = "db.example";
        saved.user = to_cp1251(u"оператор"_s);
        saved.password = password;
        saved.port = "8888";
        saved.save_log = save_log;
        saved.use_history = use_history;
        // One box serves both the save and the read. It is made before there is a key file; the
        // key appears when the first password is sealed.
        const PasswordBox box(key_path);
        write_settings(path, saved, box);

        const Settings loaded = ::read_settings(path, box);
        QCOMPARE(loaded.host, saved.host);
        QCOMPARE(loaded.user, saved.user);
        QCOMPARE(loaded.password, saved.password);
        QCOMPARE(loaded.port, saved.port);
        QCOMPARE(loaded.save_log, saved.save_log);
        QCOMPARE(loaded.use_history, saved.use_history);
        QCOMPARE(loaded.password_unreadable, false);

        const QByteArray content = file_bytes(path);
        QVERIFY(content.endsWith(end));
        // With CR LF, this line proves that each CR is followed by LF, and the next one that each
        // LF has a CR before it. With LF, this line holds by itself and the next one does the
        // work, by asking for no CR LF at all.
        QCOMPARE(content.count(end), end == "\n" ? content.count('\n') : content.count('\r'));
        QCOMPARE(content.count("\r\n"), end == "\n" ? 0 : content.count('\n'));
        // The line end is looked for on both sides, so the match is a whole line and not the tail
        // of a longer key or the start of a longer value.
        QVERIFY(content.contains(end + (save_log ? "save_log=1" : "save_log=0") + end));
        QVERIFY(content.contains(end + (use_history ? "use_history=1" : "use_history=0") + end));

        // An empty password is written as an empty value without a seal. The checks below would
        // fail for it, since every text contains the empty one and no key has to be made, hence
        // the early return.
        if (password.isEmpty()) {
            QVERIFY(content.contains(end + "password=" + end));
            return;
        }
        // main.ini is Windows-1251: a password left in clear would be there in those bytes, or in
        // UTF-8 had the writer converted it on the way.
        QVERIFY(!content.contains(password));
        QVERIFY(!content.contains(from_cp1251(password).toUtf8()));
        // A part of the password in clear would be a leak as well, so the first word of the
        // Cyrillic password is looked for alone, in both encodings.
        QVERIFY(!content.contains(to_cp1251(u"пароль"_s)));
        QVERIFY(!content.contains(QString::fromUtf8("пароль").toUtf8()));
        QVERIFY(content.contains(end + "password=sbox1:"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(key_path).constData(), &info), 0);
        // Whoever can read the key can open the password, so only the owner may have any rights.
        // The mask leaves out the file type bits that st_mode also carries.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    // The file is made awkward on purpose: section and key names in other case, blanks around =, a
    // quoted value, a key the program does not know, and a host key in a section that is not its
    // own.
    void save_keeps_other_lines()
    {
        QTemporaryDir dir;
        const QString path = settings_path(dir.path());
        write_file(path, "; SkyVex settings\r\n"
                         "[Connection]\r\n"
                         "Host = \"old.example\"\r\n"
                         "allow=10.0.0.0/8\r\n"
                         "\r\n"
                         "[mission]\r\n"
                         "path=C:\\Missions\r\n"
                         "host=not this one\r\n"
                         "\r\n"
                         "[OTHER]\r\n"
                         "use_history = 0\r\n");
        Settings settings;
        settings.host = "db.example";
        settings.user = "operator";
        settings.password = to_cp1251(u"секрет"_s);
        settings.port = "8888";
        settings.save_log = false;
        settings.use_history = true;
        const PasswordBox box(dir.filePath("password.key"));

        // Saving twice must replace the keys where they are, not add them again.
        for (int pass = 0; pass < 2; ++pass) {
            write_settings(path, settings, box);
            const QList<QByteArray> lines = file_bytes(path).split('\n');
            // A replaced line is written anew as key=value at its old place, while the section
            // header keeps its case. Missing keys go after the section's last filled line and
            // before the blank one, so user, password and port follow allow. Splitting at LF
            // leaves the CR on each line and one empty piece at the end.
            const QList<QByteArray> expected = {
                "; SkyVex settings\r", "[Connection]\r",      "host=db.example\r",   "allow=10.0.0.0/8\r",
                "user=operator\r",     "password=sbox1:",     "port=8888\r",         "\r",
                "[mission]\r",         "path=C:\\Missions\r", "host=not this one\r", "\r",
                "[OTHER]\r",           "use_history=1\r",     "save_log=0\r",        "",
            };
            // The sizes are compared first, so that the loop cannot index past the end of
            // expected.
            QCOMPARE(lines.size(), expected.size());
            for (qsizetype i = 0; i < lines.size(); ++i) {
                // The sealed text cannot be known beforehand, so only its mark and its line end
                // are compared; whether it opens is checked after the loop.
                if (expected[i] == "password=sbox1:")
                    QVERIFY2(lines[i].startsWith(expected[i]) && lines[i].endsWith('\r'), lines[i].constData());
                else
                    QCOMPARE(lines[i], expected[i]);
            }
        }
        // The sealed line looks right even if its content is not, so the password is opened once
        // more after the second save.
        QCOMPARE(::read_settings(path, box).password, settings.password);
    }

    // main.ini as people write it, in UTF-8 from an editor on Linux or in Windows-1251 from the
    // game's tools, read, saved by the window and sealed by --seal-password: each step reads
    // the same text and writes the file back in its own encoding, mark and line ends.
    void a_file_keeps_its_encoding_data()
    {
        QTest::addColumn<QByteArray>("file");   // null: no file, the window's save makes it
        QTest::addColumn<QByteArray>("title");  // [web] title as read, Windows-1251
        QTest::addColumn<QByteArray>("host");   // saved into [connection] host, Windows-1251
        QTest::addColumn<QByteArray>("saved");  // the file after the save
        QTest::addColumn<QByteArray>("sealed"); // and after the seal, its password as <sealed>

        // Every line the save writes is there already, so that only the host's changes.
        const auto ini = [](const char *mark, const char *end, const QByteArray &host, const QByteArray &password,
                            const QByteArray &title) {
            // The mark goes before the first line only and is empty for files without one. Each of
            // the ten lines then gets the same end, the last one included.
            QByteArray out = mark;
            for (const QByteArray &line :
                 QList<QByteArray>{"[connection]", "host=" + host, QByteArray("user=root"), "password=" + password,
                                   QByteArray("port=7777"), QByteArray("[other]"), QByteArray("save_log=1"),
                                   QByteArray("use_history=0"), QByteArray("[web]"), "title=" + title})
                out += line + end;
            return out;
        };
        // The bytes are spelled out in both encodings and not made with to_cp1251, so the expected
        // files do not depend on the conversion they check. The first letter, for instance, is D0
        // 9A in UTF-8 and CA in Windows-1251.
        const QByteArray kursk_utf8 = "\xD0\x9A\xD1\x83\xD1\x80\xD1\x81\xD0\xBA\xD0\xB0\xD1\x8F "
                                      "\xD0\xB4\xD1\x83\xD0\xB3\xD0\xB0"; // Курская дуга
        const QByteArray kursk_cp1251 = "\xCA\xF3\xF0\xF1\xEA\xE0\xFF \xE4\xF3\xE3\xE0";
        const QByteArray server_utf8 = "\xD1\x81\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80"; // сервер
        const QByteArray server_cp1251 = "\xF1\xE5\xF0\xE2\xE5\xF0";
        // The UTF-8 byte order mark. It is no part of the first line's text: [connection] must be
        // recognised behind it.
        const char *mark = "\xEF\xBB\xBF";
        const QByteArray sealed = "<sealed>";

        // Three encodings with two line ends give six rows. The title read is the same
        // Windows-1251 text in all of them, because the settings hold that encoding whatever the
        // file is in; only the bytes on disk differ.
        for (const char *end : {"\n", "\r\n"}) {
            const QByteArray ends = end[0] == '\n' ? "LF" : "CR LF";
            QTest::addRow("UTF-8, %s", ends.constData())
                << ini("", end, "localhost", "", kursk_utf8) << kursk_cp1251 << server_cp1251
                << ini("", end, server_utf8, "", kursk_utf8) << ini("", end, server_utf8, sealed, kursk_utf8);
            QTest::addRow("UTF-8 with its mark, %s", ends.constData())
                << ini(mark, end, "localhost", "", kursk_utf8) << kursk_cp1251 << server_cp1251
                << ini(mark, end, server_utf8, "", kursk_utf8) << ini(mark, end, server_utf8, sealed, kursk_utf8);
            QTest::addRow("Windows-1251, %s", ends.constData())
                << ini("", end, "localhost", "", kursk_cp1251) << kursk_cp1251 << server_cp1251
                << ini("", end, server_cp1251, "", kursk_cp1251) << ini("", end, server_cp1251, sealed, kursk_cp1251);
        }
        // ASCII text has the same bytes in both encodings, so the file gives no hint. The Cyrillic
        // host saved into it then decides, and it is written in Windows-1251.
        QTest::newRow("ASCII alone is Windows-1251")
            << ini("", "\n", "localhost", "", "Kursk") << QByteArray("Kursk") << server_cp1251
            << ini("", "\n", server_cp1251, "", "Kursk") << ini("", "\n", server_cp1251, sealed, "Kursk");
        // The text decides, not the mark: CA F3 cannot be UTF-8, as CA must be followed by a byte
        // from 80 to BF. The three bytes of the mark are still written back.
        QTest::newRow("a mark before Windows-1251: Windows-1251, the mark kept")
            << ini(mark, "\n", "localhost", "", kursk_cp1251) << kursk_cp1251 << server_cp1251
            << ini(mark, "\n", server_cp1251, "", kursk_cp1251) << ini(mark, "\n", server_cp1251, sealed, kursk_cp1251);
        // "\xD0\x9F" is "Рџ" in Windows-1251 and "П" in UTF-8: written as it is, it would come
        // back as the other.
        QTest::newRow("Windows-1251 that would read as UTF-8 is written as UTF-8")
            << ini("", "\n", "localhost", "", "Kursk") << QByteArray("Kursk") << QByteArray("\xD0\x9F")
            << ini("", "\n", "\xD0\xA0\xD1\x9F", "", "Kursk") << ini("", "\n", "\xD0\xA0\xD1\x9F", sealed, "Kursk");
        // The lines come in the order in which a new file is written. There is no [web] section,
        // since a save does not write one, and so the title read from this file is empty.
        const QByteArray made = "[connection]\r\nhost=" + server_cp1251 +
                                "\r\nuser=root\r\npassword=\r\nport=7777\r\n[other]\r\nsave_log=1\r\nuse_history=0\r\n";
        // replace() changes the array it is called on, so it works on a copy and made stays as the
        // file expected after the first save.
        QTest::newRow("no file: the window's, Windows-1251 with CR LF")
            << QByteArray() << QByteArray() << server_cp1251 << made
            << QByteArray(made).replace("password=", "password=" + sealed);
        // A file an editor touched may mix its ends: each line keeps its own, and only a line the
        // program adds takes the first line's.
        const auto crlf_first = [](QByteArray file) { return file.replace(file.indexOf('\n'), 1, "\r\n"); };
        // Only the first line ends with CR LF. host and password stand on LF lines and are
        // rewritten with LF. Taking one end for the whole file, from the first line, would change
        // nine lines the user did not touch.
        QTest::newRow("mixed line ends: each line keeps its own")
            << crlf_first(ini("", "\n", "localhost", "", "Kursk")) << QByteArray("Kursk") << server_cp1251
            << crlf_first(ini("", "\n", server_cp1251, "", "Kursk"))
            << crlf_first(ini("", "\n", server_cp1251, sealed, "Kursk"));
        // chopped(1) takes the final LF from the title line. That line is not rewritten by either
        // step, and writing the file back must not complete it.
        QTest::newRow("a last line without its end keeps none")
            << ini("", "\n", "localhost", "", "Kursk").chopped(1) << QByteArray("Kursk") << server_cp1251
            << ini("", "\n", server_cp1251, "", "Kursk").chopped(1)
            << ini("", "\n", server_cp1251, sealed, "Kursk").chopped(1);
    }
    // Three steps follow one another on the same file: read it with the checks, save it with a new
    // host, then seal a typed password into it. The whole content is compared after the save and
    // after the seal, so a byte changed anywhere shows.
    void a_file_keeps_its_encoding()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, title);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, saved);
        QFETCH(QByteArray, sealed);
        QTemporaryDir dir;
        const QString path = settings_path(dir.path());
        if (!file.isNull())
            write_file(path, file);
        const PasswordBox box(dir.filePath("password.key"));

        const SettingsCheck read = read_checked_settings(path, box);
        QCOMPARE(read.settings.web_title, title);
        // Text in either encoding is normal input, so the checked reading must have nothing to
        // report.
        QCOMPARE(read.problems, std::vector<QString>{});

        // Starts from what was read, so the host is the only setting that differs and each other
        // line has to come out as it was.
        Settings settings = read.settings;
        settings.host = host;
        write_settings(path, settings, box);
        QCOMPARE(file_bytes(path), saved);
        QCOMPARE(::read_settings(path, box).host, host);
        QCOMPARE(::read_settings(path, box).web_title, title);

        StartupEnvironment env;
        env.settings_folder = dir.path();
        env.settings_file = path;
        // The same key file that box uses. The password sealed by seal_password can then be opened
        // by box further down.
        env.password_key_path = dir.filePath("password.key");
        // A pipe stands in for the keyboard. The nine bytes are the eight of the password and the
        // Enter after it; they fit in the pipe's buffer, so they can be written before anyone
        // reads, and closing the writing end gives the reader an end of input.
        int typed[2];
        QCOMPARE(::pipe(typed), 0);
        QCOMPARE(::write(typed[1], "Sekret 1\n", 9), ssize_t(9));
        ::close(typed[1]);
        // Both output streams go to the same quiet file, which is therefore closed once. It is
        // closed before status is compared, because a failed QCOMPARE returns at once.
        std::FILE *quiet = std::fopen("/dev/null", "w");
        const int status = seal_password(env, typed[0], quiet, quiet);
        std::fclose(quiet);
        ::close(typed[0]);
        QCOMPARE(status, 0);
        const QByteArray after = file_bytes(path);
        const qsizetype at = after.indexOf("password=sbox1:");
        QVERIFY2(at >= 0, after.constData());
        qsizetype end = at; // the sealed password runs to its line's end, whichever it is
        while (end < after.size() && after[end] != '\r' && after[end] != '\n')
            ++end;
        // "password=" is nine characters long, so the replacement begins at at + 9 and runs to the
        // line's end. With the changing part gone, the rest of the file can be compared exactly,
        // line ends included.
        QCOMPARE(QByteArray(after).replace(at + 9, end - at - 9, "<sealed>"), sealed);
        // The Enter that was typed is not part of the password, while the blank inside it is.
        QCOMPARE(::read_settings(path, box).password, QByteArray("Sekret 1"));
        QCOMPARE(::read_settings(path, box).web_title, title);
    }

    // There are two kinds of failure. With a null stored value the seal is sound and the reader's
    // key is the trouble; with the others the key is right and the stored text is damaged. All of
    // them must end in the same way.
    void unreadable_password_data()
    {
        QTest::addColumn<QByteArray>("stored"); // null: sealed with the writer's key
        QTest::addColumn<bool>("reader_has_own_key");

        QTest::newRow("reader has no key file") << QByteArray() << false;
        QTest::newRow("reader has another key") << QByteArray() << true;
        QTest::newRow("damaged base64") << QByteArray("sbox1:@@not base64@@") << false;
        // AAAA is valid base64 but decodes to three bytes only, so it passes the decoding and has
        // to be refused by its length.
        QTest::newRow("too short to hold a sealed value") << QByteArray("sbox1:AAAA") << false;
        QTest::newRow("prefix only") << QByteArray("sbox1:") << false;
    }
    void unreadable_password()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, reader_has_own_key);

        QTemporaryDir dir;
        const QString path = settings_path(dir.path());
        const PasswordBox writer(dir.filePath("writer/password.key"));
        Settings settings;
        settings.host = "db.example";
        settings.password = to_cp1251(u"пароль"_s);
        settings.use_history = true;
        // Makes the writer's key and seals the password with it, so main.ini is sound at this
        // point.
        write_settings(path, settings, writer);

        const QString reader_key = dir.filePath("reader/password.key");
        const PasswordBox reader(reader_key);
        // Leaves the reader with a valid key that is not the one the password was sealed with.
        // Without this call the reader has no key file at all.
        if (reader_has_own_key)
            reader.protect("x"); // creates the reader's key
        if (!stored.isNull()) {
            // The damaged text is put in through IniFile because write_settings would take it for
            // a password and seal it. write_string changes the copy in memory, and save() brings
            // it to the disk.
            IniFile ini(path);
            ini.write_string("connection", "password", stored);
            ini.save();
        }

        // For damaged text the writer's own box is used, which holds the right key. The failure
        // can then come only from the stored value.
        const Settings loaded = ::read_settings(path, stored.isNull() ? reader : writer);
        // An unreadable password is given as empty together with the flag, so the sealed text is
        // not mistaken for the password. The other settings of the same file are still read.
        QCOMPARE(loaded.password, QByteArray());
        QCOMPARE(loaded.password_unreadable, true);
        QCOMPARE(loaded.host, settings.host);
        QCOMPARE(loaded.use_history, true);
        QCOMPARE(QFile::exists(reader_key), reader_has_own_key);

        // Reading never creates a key, not even in a folder that has none yet: only a save has
        // something to seal.
        const QString fresh_key = dir.filePath("fresh/password.key");
        const Settings fresh = ::read_settings(path, PasswordBox(fresh_key));
        QCOMPARE(fresh.password, QByteArray());
        QCOMPARE(fresh.password_unreadable, true);
        QVERIFY(!QFileInfo::exists(fresh_key));
        // The folder for the key must not be made either, as it would be a trace of a reading that
        // should leave the disk alone.
        QVERIFY(!QFileInfo::exists(dir.filePath("fresh")));
    }

    // Both setups make the write impossible by the kind of thing in the way and not by access
    // rights, which would not stop a test run as root.
    void write_failure_data()
    {
        QTest::addColumn<QString>("setup"); // "folder": main.ini is a folder; "file": under a file
        QTest::addColumn<bool>("relative");

        QTest::newRow("main.ini is a folder") << "folder" << false;
        QTest::newRow("parent is a regular file") << "file" << false;
        // The message has to help a user who does not know the program's working folder, so it
        // names the full path even when the caller gave a relative one.
        QTest::newRow("relative path named absolute") << "folder" << true;
    }
    void write_failure()
    {
        QFETCH(QString, setup);
        QFETCH(bool, relative);

        QTemporaryDir dir;
        QString absolute = dir.filePath("main.ini");
        if (setup == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("main.ini"));
        } else {
            write_file(dir.filePath("plain"), "not a folder\r\n");
            absolute = dir.filePath("plain/main.ini");
        }
        // Declared after dir and so destroyed before it: the working folder is left before the
        // temporary one is removed.
        CurrentFolder restore;
        QString path = absolute;
        if (relative) {
            QVERIFY(QDir::setCurrent(dir.path()));
            // Gives just main.ini, since the file lies directly in the folder that is now current.
            path = QDir(dir.path()).relativeFilePath(absolute);
            QVERIFY(QDir::isRelativePath(path));
        }

        try {
            write_settings(path, Settings{}, PasswordBox(dir.filePath("password.key")));
            QFAIL("no IniWriteError");
        } catch (const IniWriteError &error) {
            // The whole text is compared, so for these failures nothing may follow the path.
            QCOMPARE(QString::fromUtf8(error.what()), "Unable to write to " + absolute);
        }
    }

    // The key would have to lie under a regular file, so it cannot be made. The password must be
    // sealed before main.ini is opened for writing; in the other order the file would already hold
    // the new host, and its old password would be gone.
    void key_failure_leaves_file_alone()
    {
        QTemporaryDir dir;
        const QString path = settings_path(dir.path());
        const QByteArray before = "[connection]\r\nhost=old\r\npassword=old\r\n";
        write_file(path, before);
        write_file(dir.filePath("plain"), "not a folder");

        Settings settings;
        settings.host = "new";
        settings.password = "secret";
        QVERIFY_THROWS_EXCEPTION(IniWriteError, write_settings(path, settings, PasswordBox(dir.filePath("plain/key"))));
        QCOMPARE(file_bytes(path), before);
    }

    // A usable key is a regular file of exactly 32 bytes that belongs to the user and is closed to
    // everyone else. Each row breaks one of these rules and names the words the error must
    // contain.
    void refused_key_is_kept_then_replaced_data()
    {
        QTest::addColumn<QString>("kind"); // "file", "folder", "pipe"
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("other_owner");
        QTest::addColumn<QString>("reason"); // in the save's error

        const QByteArray key(32, 'k');
        QTest::newRow("too short") << "file" << QByteArray("short") << 0600 << false << "holds 5 bytes";
        QTest::newRow("empty") << "file" << QByteArray() << 0600 << false << "holds 0 bytes";
        QTest::newRow("too long") << "file" << key + 'k' << 0600 << false << "holds 33 bytes";
        // The content of this row and the next is a good key, so the access rights alone are the
        // reason to refuse it. 0640 lets the group read it; 0602 lets others write, and so
        // exchange, it.
        QTest::newRow("readable by the group") << "file" << key << 0640 << false << "mode 0640";
        QTest::newRow("writable by others") << "file" << key << 0602 << false << "mode 0602";
        QTest::newRow("another user's") << "file" << key << 0600 << true << "another user";
        QTest::newRow("a folder") << "folder" << QByteArray() << 0700 << false << "not a regular file";
        // Opened for reading, a pipe would wait for a writer for ever.
        QTest::newRow("a pipe") << "pipe" << QByteArray() << 0600 << false << "not a regular file";
    }

    // A key that is there but cannot be used is never replaced in the same breath: the values
    // sealed with it would be lost without a word. Reading says why; the first save refuses and
    // keeps the old key aside; the next save makes a new key.
    void refused_key_is_kept_then_replaced()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(bool, other_owner);
        QFETCH(QString, reason);

        QTemporaryDir dir;
        const QString path = settings_path(dir.path());
        const QString key = dir.filePath("config/password.key");
        QVERIFY(QDir(dir.path()).mkpath("config"));
        Settings before;
        before.password = "old secret";
        // Sealed with another key file, so main.ini holds a real sealed value while password.key
        // is still free for the row to fill.
        write_settings(path, before, PasswordBox(dir.filePath("writer.key")));
        const QByteArray ini_before = file_bytes(path);

        const QByteArray native = QFile::encodeName(key);
        if (kind == "folder")
            QVERIFY(QDir().mkdir(key));
        else if (kind == "pipe")
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else
            write_file(key, content);
        // The mode is set after the file is made because the umask may take bits away at creation:
        // 0602 asked for at once could come out as 0600, and the row would test nothing.
        QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);
        if (other_owner && ::chown(native.constData(), 65534, 65534) != 0)
            QSKIP("changing a file's owner needs root");

        const PasswordBox box(key);
        const Settings loaded = ::read_settings(path, box);
        QCOMPARE(loaded.password, QByteArray());
        QVERIFY(loaded.password_unreadable);
        // The line shown after reading must name the key and the place it is moved to, so that the
        // user knows of both before a save does the move.
        const QString line = unreadable_password_line(loaded);
        QVERIFY2(line.contains(key) && line.contains(u".damaged"_s), qPrintable(line));

        Settings settings;
        settings.password = "new secret";
        // The refusal has to reach the user as an error with three parts: the key's path, the
        // reason from the row and the name the old key was moved to.
        try {
            write_settings(path, settings, box);
            QFAIL("the first save went through");
        } catch (const IniWriteError &error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(message.startsWith("Unable to write to " + key + ": ") && message.contains(reason) &&
                         message.contains("moved to " + key + ".damaged"),
                     error.what());
        }
        // The failed save must not have touched main.ini, whose sealed password can still be
        // opened if the right key is put back.
        QCOMPARE(file_bytes(path), ini_before);
        QVERIFY(!QFileInfo::exists(key));
        // The old key is compared byte for byte, since a changed copy would open nothing. A folder
        // and a pipe are only checked to be there, as reading the pipe would block.
        if (kind == "file")
            QCOMPARE(file_bytes(key + ".damaged"), content);
        else
            QVERIFY(QFileInfo::exists(key + ".damaged"));

        // The same box succeeds now because the key's name is free. The refusal comes from what
        // lies at the path at the time of the save and is not remembered by the object.
        write_settings(path, settings, box);
        QCOMPARE(::read_settings(path, box).password, settings.password);
        struct stat info {};
        // lstat looks at the name itself and does not follow a link, so the mode and the size are
        // those of the new key file.
        QCOMPARE(::lstat(native.constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(info.st_size, off_t(32));
    }

    // Sealed, a longer password would be cut on reading and lost: it is refused before anything
    // is written.
    void overlong_password_is_refused()
    {
        QTemporaryDir dir;
        const QString path = settings_path(dir.path());
        write_file(path, "[connection]\r\nhost=old\r\n");
        Settings settings;
        settings.host = "new";
        // One character over the limit, 1491 in all; the longest password that passes is a row of
        // round_trip_data().
        settings.password = QByteArray(PasswordBox::max_clear_length + 1, 'p');
        try {
            write_settings(path, settings, PasswordBox(dir.filePath("key")));
            QFAIL("no IniWriteError");
        } catch (const IniWriteError &error) {
            // The number is written out in the message, so a change of max_clear_length has to be
            // made here as well.
            QCOMPARE(QString::fromUtf8(error.what()),
                     "Unable to write to " + path + ": the password is longer than 1490 characters");
        }
        QCOMPARE(file_bytes(path), QByteArray("[connection]\r\nhost=old\r\n"));
    }

    // The rule under test: a link at the file's own name makes the save fail, while a link at its
    // temporary name, with .new at the end, does not stop it. In neither case may anything be
    // written through the link.
    void planted_links_are_not_followed_data()
    {
        QTest::addColumn<QString>("writer");  // "log", "ini", "key": which save
        QTest::addColumn<QString>("link_at"); // the name the link is planted at, in the folder
        QTest::addColumn<bool>("dangling");   // the link points where no file is yet
        QTest::addColumn<bool>("saved");

        QTest::newRow("QVT_last.log") << "log"
                                      << "QVT_last.log" << false << false;
        // A link to nothing deserves its own row: an existence check that follows links reports no
        // file there, and opening the name to create it would make the file at the far end.
        QTest::newRow("QVT_last.log, to no file yet") << "log"
                                                      << "QVT_last.log" << true << false;
        QTest::newRow("QVT_last.log's temporary name") << "log"
                                                       << "QVT_last.log.new" << false << true;
        QTest::newRow("main.ini") << "ini"
                                  << "main.ini" << false << false;
        QTest::newRow("main.ini, to no file yet") << "ini"
                                                  << "main.ini" << true << false;
        QTest::newRow("main.ini's temporary name") << "ini"
                                                   << "main.ini.new" << false << true;
        QTest::newRow("key") << "key"
                             << "password.key" << false << false;
        QTest::newRow("key, to no file yet") << "key"
                                             << "password.key" << true << false;
        QTest::newRow("key's temporary name") << "key"
                                              << "password.key.new" << false << true;
        QTest::newRow("key's temporary name, to no file yet") << "key"
                                                              << "password.key.new" << true << true;
    }

    // A neighbour who can write in the folder plants a link and waits for us to write through it.
    void planted_links_are_not_followed()
    {
        QFETCH(QString, writer);
        QFETCH(QString, link_at);
        QFETCH(bool, dangling);
        QFETCH(bool, saved);

        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("victim") && QDir(dir.path()).mkpath("app"));
        const QString victim = dir.filePath("victim/file");
        const QByteArray victim_content = "the neighbour wants this overwritten\n";
        // Without this file the link points at nothing, and the checks below then expect that
        // nothing has appeared there.
        if (!dangling)
            write_file(victim, victim_content);
        const QString link = dir.filePath("app/" + link_at);
        QVERIFY(QFile::link(victim, link));
        // The file the save is asked to write. It is the link itself in some rows, and its
        // neighbour in the rows with a temporary name.
        const QString target = dir.filePath("app/" + (writer == "log"   ? QString("QVT_last.log")
                                                      : writer == "ini" ? QString("main.ini")
                                                                        : QString("password.key")));

        bool refused = false;
        QString message;
        try {
            if (writer == "log") {
                // The clock is passed in, so the log line does not depend on the time of day.
                EventLog log([] { return QTime(9, 0, 0); });
                log.add_log(u"a line");
                log.save(target);
            } else {
                // In the ini rows the key goes to another folder, which leaves main.ini as the
                // only name under test. In the key rows the password is needed because without one
                // there would be nothing to seal.
                const QString key = writer == "key" ? target : dir.filePath("elsewhere/password.key");
                Settings settings;
                settings.password = "secret";
                write_settings(writer == "ini" ? target : dir.filePath("app/main.ini"), settings, PasswordBox(key));
            }
        } catch (const std::runtime_error &error) {
            // Caught by the common base type, so one handler serves the log and the settings; the
            // message is kept for the check that follows.
            refused = true;
            message = QString::fromUtf8(error.what());
        }

        QCOMPARE(!refused, saved);
        if (refused)
            QVERIFY2(message.contains(target) && message.contains("symbolic link"), qPrintable(message));
        // The link must still be there and point to the same place, also after a save that
        // succeeded beside it: a temporary name that is taken is neither removed nor reused.
        QCOMPARE(QFileInfo(link).symLinkTarget(), victim);
        QCOMPARE(QFileInfo::exists(victim), !dangling);
        if (!dangling)
            QCOMPARE(file_bytes(victim), victim_content);
        // After a successful save the target is a file of its own. After a refused one it is still
        // the planted link, which shows that it was not quietly replaced.
        QCOMPARE(QFileInfo(target).isSymLink(), !saved);
        // Counts what lies in the other folder, to catch a file created there under any name, a
        // temporary one included.
        QCOMPARE(QDir(dir.filePath("victim")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(),
                 dangling ? 0 : 1);
    }

    // Reading uses the first password only, so a later copy would go unnoticed and keep an old
    // password in clear. The save therefore removes the copies from each [connection] section, not
    // just from the first.
    void duplicate_passwords_do_not_stay_in_clear_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("password"); // saved
        QTest::addColumn<QByteArray>("after");    // "password=<sealed>" stands for the sealed line

        // The first password line is replaced where it stands and the second one is dropped. user
        // and port are added after host, and the missing [other] section is made at the end with
        // the default values 1 and 0.
        QTest::newRow("second line in the section")
            << QByteArray("[connection]\r\npassword=old1\r\nhost=x\r\nPassword = old2\r\n") << QByteArray("new")
            << QByteArray("[connection]\r\npassword=<sealed>\r\nhost=h\r\nuser=u\r\nport=1\r\n[other]\r\nsave_log=1\r\n"
                          "use_history=0\r\n");
        // Only the password is taken out of the repeated section. Its user=u2 is not read either,
        // but it is no secret and the line belongs to the user.
        QTest::newRow("second [connection] section")
            << QByteArray("[connection]\r\npassword=old1\r\n[other]\r\nsave_log=0\r\n[Connection]\r\nuser=u2\r\n"
                          "password = \"old2\"\r\n")
            << QByteArray("new")
            << QByteArray("[connection]\r\npassword=<sealed>\r\nhost=h\r\nuser=u\r\nport=1\r\n[other]\r\nsave_log=1\r\n"
                          "use_history=0\r\n[Connection]\r\nuser=u2\r\n");
        // The old password stood where it is not read, so it is removed there and the new one is
        // added to the first section. [ CONNECTION ] counts as the same name, and its header stays
        // though nothing is left under it.
        QTest::newRow("only the second section had one")
            << QByteArray("[connection]\r\nhost=x\r\n[ CONNECTION ]\r\npassword=old2\r\n") << QByteArray("new")
            << QByteArray("[connection]\r\nhost=h\r\nuser=u\r\npassword=<sealed>\r\nport=1\r\n[ CONNECTION ]\r\n"
                          "[other]\r\nsave_log=1\r\nuse_history=0\r\n");
        // Saving an empty password must clear the old copies as well, or the user would think the
        // password gone while old2 and old3 were still in the file.
        QTest::newRow("three copies, an empty password saved")
            << QByteArray("[connection]\r\npassword=old1\r\npassword=old2\r\n[connection]\r\npassword=old3\r\n")
            << QByteArray()
            << QByteArray("[connection]\r\npassword=\r\nhost=h\r\nuser=u\r\nport=1\r\n[connection]\r\n[other]\r\n"
                          "save_log=1\r\nuse_history=0\r\n");
        QTest::newRow("another section's password is not ours")
            << QByteArray("[mission]\r\npassword=keep\r\n") << QByteArray("new")
            << QByteArray("[mission]\r\npassword=keep\r\n[connection]\r\nhost=h\r\nuser=u\r\npassword=<sealed>\r\n"
                          "port=1\r\n[other]\r\nsave_log=1\r\nuse_history=0\r\n");
    }
    void duplicate_passwords_do_not_stay_in_clear()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, after);

        QTemporaryDir dir;
        const QString path = settings_path(dir.path());
        // Each row starts from a file with passwords in clear, as older or hand-written files have
        // them.
        write_file(path, before);
        Settings settings;
        settings.host = "h";
        settings.user = "u";
        settings.port = "1";
        settings.password = password;
        const PasswordBox box(dir.filePath("password.key"));
        write_settings(path, settings, box);

        const QList<QByteArray> lines = file_bytes(path).split('\n');
        const QList<QByteArray> expected = after.split('\n');
        QCOMPARE(lines.size(), expected.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (expected[i] == "password=<sealed>\r")
                QVERIFY2(lines[i].startsWith("password=sbox1:") && lines[i].endsWith('\r'), lines[i].constData());
            else
                QCOMPARE(lines[i], expected[i]);
        }
        QCOMPARE(::read_settings(path, box).password, password);
    }

    // What the start-up code hands the connection: the window's fields and the file-only keys.
    void connection_settings_reach_the_database()
    {
        QTemporaryDir dir;
        const QString path = settings_path(dir.path());
        write_file(path, "[connection]\r\nhost=db.example\r\nuser=op\r\npassword=pw\r\ntls=1\r\n"
                         "tls_ca=/etc/ssl/db-ca.pem\r\n");
        const Settings settings = ::read_settings(path, PasswordBox(dir.filePath("password.key")));
        DbSettings database;
        // Set before the call to show what is left alone: the file has no db_port, so 3307 must
        // survive. The port key of [connection], 7777 by default, is a different setting and must
        // not end up here.
        database.port = 3307;
        apply_connection_settings(settings, database);
        QCOMPARE(database.host, QByteArray("db.example"));
        QCOMPARE(database.user, QByteArray("op"));
        QCOMPARE(database.password, QByteArray("pw"));
        QCOMPARE(database.tls, true);
        QCOMPARE(database.tls_ca, QByteArray("/etc/ssl/db-ca.pem"));
        QCOMPARE(database.port, 3307u);

        // The save button leaves both keys as the user wrote them.
        write_settings(path, settings, PasswordBox(dir.filePath("password.key")));
        const QByteArray saved = file_bytes(path);
        // The two lines are searched for together with the line ends around them, so they must be
        // whole, unchanged and still in their order.
        QVERIFY(saved.contains("\r\ntls=1\r\ntls_ca=/etc/ssl/db-ca.pem\r\n"));
    }

    // [web] is edited in the file only: saving the window's settings neither writes nor drops it.
    void save_leaves_the_web_section_alone()
    {
        QTemporaryDir dir;
        const QString path = settings_path(dir.path());
        // The section stands first in the file, so startsWith() can check it byte for byte while
        // the save adds its own sections below it.
        const QByteArray web = "[web]\r\nport=8080\r\naddress=0.0.0.0\r\n";
        write_file(path, web);
        const PasswordBox box(dir.filePath("password.key"));
        Settings settings = ::read_settings(path, box);
        QCOMPARE(settings.web_port, QByteArray("8080"));
        QCOMPARE(settings.web_address, QByteArray("0.0.0.0"));
        // Values changed in memory only. The save has to ignore them, and reading the file again
        // must give 8080 and not 9090.
        settings.web_port = "9090";
        settings.web_address = "127.0.0.1";
        write_settings(path, settings, box);
        QVERIFY(file_bytes(path).startsWith(web));
        QCOMPARE(::read_settings(path, box).web_port, QByteArray("8080"));

        // With the old file gone, the save builds a new one from nothing, and the section must not
        // be put into that one either.
        QFile::remove(path);
        write_settings(path, Settings{}, box);
        QVERIFY(!file_bytes(path).contains("[web]"));
    }
    // Every line of main.ini is checked once: what the program does not know and what it cannot
    // read is reported with its line, section and key, and the value then used is the one shown.
    void every_setting_is_checked_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("problems"); // each after "<path>, строка "
        QTest::addColumn<QByteArray>("key");       // "section/key", or a fault field
        QTest::addColumn<QByteArray>("value");     // what the settings hold then

        using Lines = QStringList;
        QTest::newRow("all well, comments and blank lines")
            << QByteArray("; mine\r\n\r\n[connection]\r\nhost=db\r\n# also mine\r\n[other]\r\nsave_log=0\r\n")
            << Lines{} << QByteArray("connection/host") << QByteArray("db");
        // One report covers the whole section: its host line is not reported as well. The key is
        // not read, so localhost stays in force.
        QTest::newRow("section typo")
            << QByteArray("[conection]\r\nhost=db\r\n")
            << Lines{u"1: неизвестный раздел [conection], его ключи не читаются; может быть, [connection]?"_s}
            << QByteArray("connection/host") << QByteArray("localhost");
        QTest::newRow("key typo")
            << QByteArray("[connection]\r\npasword=x\r\n")
            << Lines{u"2: [connection] pasword: неизвестный ключ, не читается; может быть, password?"_s}
            << QByteArray("connection/password") << QByteArray();
        QTest::newRow("unknown key far from any")
            << QByteArray("[other]\r\ncolour=red\r\n") << Lines{u"2: [other] colour: неизвестный ключ, не читается"_s}
            << QByteArray("other/save_log") << QByteArray("1");
        // host is a known key, but not in this section. There is no hint, because names are only
        // compared with those of the section they stand in.
        QTest::newRow("key of another section")
            << QByteArray("[other]\r\nhost=db\r\n") << Lines{u"2: [other] host: неизвестный ключ, не читается"_s}
            << QByteArray("connection/host") << QByteArray("localhost");
        QTest::newRow("key before any section")
            << QByteArray("host=db\r\n") << Lines{u"1: ключ host вне раздела не читается"_s}
            << QByteArray("connection/host") << QByteArray("localhost");
        // A line without = may be a password whose key was forgotten, and the reports are shown to
        // people, so only the line's number is given.
        QTest::newRow("line without =, its text not shown")
            << QByteArray("[connection]\r\nsecret\r\n") << Lines{u"2: строка не понята (нет знака =) и не читается"_s}
            << QByteArray("connection/password") << QByteArray();
        // The report shows the key as the user typed it and names the line that counts, so both
        // places can be found in the file.
        QTest::newRow("repeated key: the first counts")
            << QByteArray("[connection]\r\nhost=a\r\nHost=b\r\n")
            << Lines{u"3: [connection] Host: повтор ключа не читается, действует строка 2"_s}
            << QByteArray("connection/host") << QByteArray("a");
        QTest::newRow("repeated section: the first counts")
            << QByteArray("[connection]\r\nhost=a\r\n[connection]\r\nhost=b\r\n")
            << Lines{u"3: раздел [connection] уже был в строке 1, этот повтор не читается"_s}
            << QByteArray("connection/host") << QByteArray("a");
        // The mark before the first header must not turn it into an unknown section, and the value
        // arrives converted to Windows-1251.
        QTest::newRow("UTF-8 byte order mark and text")
            << QByteArray("\xEF\xBB\xBF[connection]\r\nhost=") + QString::fromUtf8("сервер").toUtf8() + "\r\n"
            << Lines{} << QByteArray("connection/host") << to_cp1251(u"сервер"_s);
        // The four bytes F0 9F 9A 80 are one character and give one question mark. The text around
        // it is converted as usual, which shows that the loss is limited to that character.
        QTest::newRow("UTF-8 with a character Windows-1251 has not: '?', said")
            << QByteArray("[web]\r\ntitle=Kursk \xF0\x9F\x9A\x80 \xD0\xB4\xD1\x83\xD0\xB3\xD0\xB0\r\n")
            << Lines{u"2: [web] title: в значении есть знаки, которых нет в Windows-1251: они прочитаны как «?»"_s}
            << QByteArray("web/title") << QByteArray("Kursk ? \xE4\xF3\xE3\xE0");
        // E4 F3 cannot be UTF-8, so the file is read as Windows-1251, where 98 is the one byte
        // without a character. It stays in the value as it is, since replacing it would lose what
        // the user wrote.
        QTest::newRow("Windows-1251 with the byte it leaves undefined: kept, said")
            << QByteArray("[web]\r\ntitle=\xE4\xF3\x98\r\n")
            << Lines{u"2: [web] title: в значении есть байт 0x98: файл не UTF-8 и прочитан как Windows-1251, а в ней "
                     "такого знака нет"_s}
            << QByteArray("web/title") << QByteArray("\xE4\xF3\x98");
        // A raw control byte could disturb a terminal or a log, so the name is shown with the four
        // characters \x01 in its place. The hint still works: without that byte the name is host.
        QTest::newRow("control bytes in a name are escaped")
            << QByteArray("[connection]\r\nho\x01st=db\r\n")
            << Lines{u"2: [connection] ho\\x01st: неизвестный ключ, не читается; может быть, host?"_s}
            << QByteArray("connection/host") << QByteArray("localhost");

        // These rows use use_history, which is off by default, and the rows for no use save_log,
        // which is on. A value that was not read would thus give the wrong answer in both.
        for (const char *yes : {"1", "yes", "YES", "true", "on", "y", "2", "$1F"})
            QTest::addRow("yes/no: %s", yes) << QByteArray("[other]\r\nuse_history=") + yes + "\r\n"
                                             << Lines{} << QByteArray("other/use_history") << QByteArray("1");
        for (const char *no : {"0", "no", "False", "off", "n", "0x0"})
            QTest::addRow("yes/no: %s", no) << QByteArray("[other]\r\nsave_log=") + no + "\r\n"
                                            << Lines{} << QByteArray("other/save_log") << QByteArray("0");
        QTest::newRow("yes/no unreadable: the default, said")
            << QByteArray("[other]\r\nsave_log=nope\r\n")
            << Lines{u"2: [other] save_log: значение «nope» не читается (нужно 1 или 0, yes или no); взято 1"_s}
            << QByteArray("other/save_log") << QByteArray("1");
        // For a yes/no key an empty value is not a choice, so it is reported, unlike the empty
        // text values that are read as they are.
        QTest::newRow("yes/no empty: the default, said")
            << QByteArray("[other]\r\nuse_history=\r\n")
            << Lines{u"2: [other] use_history: значение «» не читается (нужно 1 или 0, yes или no); взято 0"_s}
            << QByteArray("other/use_history") << QByteArray("0");

        // A semicolon begins a comment only after a blank. "8080   ; 0 or no port" is read as
        // 8080, while a;b two rows below stays whole.
        QTest::newRow("comment after a value") << QByteArray("[web]\r\nport=8080   ; 0 or no port: no page\r\n")
                                               << Lines{} << QByteArray("web/port") << QByteArray("8080");
        QTest::newRow("comment after a quoted value") << QByteArray("[connection]\r\nhost=\"db\"\t; mine\r\n")
                                                      << Lines{} << QByteArray("connection/host") << QByteArray("db");
        QTest::newRow("; inside a value is kept") << QByteArray("[connection]\r\nhost=a;b\r\n") << Lines{}
                                                  << QByteArray("connection/host") << QByteArray("a;b");
        // Passwords are left out of that rule: cutting one at " ;" would make the login fail with
        // nothing in the file looking wrong.
        QTest::newRow("the password keeps ' ;'") << QByteArray("[connection]\r\npassword=pass ;word\r\n") << Lines{}
                                                 << QByteArray("connection/password") << QByteArray("pass ;word");

        // No default is taken here, unlike for the other yes/no keys: falling back to off would
        // open a connection without the encryption the user tried to ask for.
        QTest::newRow("tls unreadable: no connection")
            << QByteArray("[connection]\r\ntls=maybe\r\n")
            << Lines{u"2: [connection] tls: значение «maybe» не читается (нужно 1 или 0, yes или no); соединение с "
                     "базой данных не открывается"_s}
            << QByteArray("database_fault") << QByteArray("set");
        QTest::newRow("tls=yes is on") << QByteArray("[connection]\r\ntls=yes\r\n") << Lines{}
                                       << QByteArray("connection/tls") << QByteArray("1");
        QTest::newRow("tls_ca missing with tls: no connection")
            << QByteArray("[connection]\r\ntls=1\r\ntls_ca=/nonexistent/ca.pem\r\n")
            << Lines{u"3: [connection] tls_ca: файл «/nonexistent/ca.pem» не читается; соединение с базой данных не "
                     "открывается"_s}
            << QByteArray("database_fault") << QByteArray("set");
        // The same missing file as in the row above, but with tls off it is not used. It is worth
        // a report and no reason to keep the database closed.
        QTest::newRow("tls_ca missing without tls: said only")
            << QByteArray("[connection]\r\ntls_ca=/nonexistent/ca.pem\r\n")
            << Lines{u"2: [connection] tls_ca: файл «/nonexistent/ca.pem» не читается (tls=0: он не нужен)"_s}
            << QByteArray("database_fault") << QByteArray();
        // Going on under another name would reach a database the user did not mean, so the
        // connection is given up, while an unreadable db_port falls back to its default.
        QTest::newRow("database name unusable: no connection")
            << QByteArray("[connection]\r\ndatabase=a`b\r\n")
            << Lines{u"2: [connection] database: имя базы «a`b» не годится (1-64 знака без / \\ . `); соединение с "
                     "базой данных не открывается"_s}
            << QByteArray("database_fault") << QByteArray("set");
        QTest::newRow("database, db_port, socket")
            << QByteArray("[connection]\r\ndatabase=second\r\ndb_port=3307\r\nsocket=/run/my.sock\r\n") << Lines{}
            << QByteArray("database_fault") << QByteArray();
        // 0 and 65536 lie just outside the range on either side. The setting is left empty, which
        // tells the code that fills DbSettings to keep the port it already has.
        for (const char *port : {"99999", "65536", "0", "-1"})
            QTest::addRow("db_port %s out of range: the default, said", port)
                << QByteArray("[connection]\r\ndb_port=") + port + "\r\n"
                << Lines{u"2: [connection] db_port: порт «"_s + QLatin1String(port) +
                         u"» не читается (нужно число от 1 до 65535); взят порт по умолчанию"_s}
                << QByteArray("connection/db_port") << QByteArray();
        QTest::newRow("pulse_days") << QByteArray("[other]\r\npulse_days=30\r\n") << Lines{}
                                    << QByteArray("other/pulse_days") << QByteArray("30");
        // 0 and 3651 are the nearest values on each side of the range. Here the default itself,
        // 90, is put into the setting, so later code finds a usable number.
        for (const char *days : {"0", "3651", "x", "-5"})
            QTest::addRow("pulse_days %s: 90, said", days)
                << QByteArray("[other]\r\npulse_days=") + days + "\r\n"
                << Lines{u"2: [other] pulse_days: число дней «"_s + QLatin1String(days) +
                         u"» не читается (нужно число от 1 до 3650); взято 90"_s}
                << QByteArray("other/pulse_days") << QByteArray("90");
        // An offset of +14:00 is accepted and +15:00, among the rows below, is not. An empty value
        // is no mistake either and is kept empty.
        for (const char *zone : {"Europe/Berlin", "+05:30", "-03:00", "UTC", "+14:00", ""})
            QTest::addRow("time_zone %s", zone) << QByteArray("[web]\r\ntime_zone=") + zone + "\r\n"
                                                << Lines{} << QByteArray("web/time_zone") << QByteArray(zone);
        for (const char *zone : {"Mars/Olympus", "+15:00", "+03:60", "3", "+03:00:00", "Europe/../etc/passwd"})
            QTest::addRow("time_zone %s: the log's, said", zone)
                << QByteArray("[web]\r\nport=80\r\ntime_zone=") + zone + "\r\n"
                << Lines{u"3: [web] time_zone: часовой пояс «"_s + QLatin1String(zone) +
                         u"» не читается (нужно имя вроде Europe/Moscow или смещение вроде +03:00); взято UTC+03:00"_s}
                << QByteArray("web/time_zone") << QByteArray();
        // EN is accepted in capitals and kept as written, so code that uses the setting has to
        // ignore case too.
        for (const char *language : {"auto", "ru", "en", "EN", ""})
            QTest::addRow("language %s", language) << QByteArray("[web]\r\nlanguage=") + language + "\r\n"
                                                   << Lines{} << QByteArray("web/language") << QByteArray(language);
        for (const char *language : {"de", "english", "ru,en", "ru-RU"})
            QTest::addRow("language %s: auto, said", language)
                << QByteArray("[web]\r\nlanguage=") + language + "\r\n"
                << Lines{u"2: [web] language: язык «"_s + QLatin1String(language) +
                         u"» не читается (нужно auto, ru или en); взято auto"_s}
                << QByteArray("web/language") << QByteArray("auto");
        QTest::newRow("web title, user and password")
            << QByteArray("[web]\r\ntitle=Our <server> ; mine\r\nuser=reader\r\npassword=pa ;ss\r\n") << Lines{}
            << QByteArray("web/password") << QByteArray("pa ;ss");
        // The reason follows the colon and depends on what the key box says, so this row gives
        // only the beginning and the test looks for it inside the report.
        QTest::newRow("web password sealed with a key that is not there: said, empty")
            << QByteArray("[web]\r\npassword=sbox1:AAAA\r\n")
            << Lines{u"2: [web] password: пароль не расшифровывается: "_s} << QByteArray("web/password")
            << QByteArray();
        // What stands in main.ini's place and is not read: the program runs on no settings it
        // was not given, nor on a file that a save would refuse to write.
        for (const char *planted : {"<folder>", "<link>", "<dangling link>", "<pipe>", "<2 MiB>"})
            QTest::addRow("%s in the file's place", planted)
                << QByteArray(planted) << Lines{u"не читается"_s} << QByteArray("file_fault") << QByteArray("set");
    }
    // Puts what a planted row names at path; false when the system would not.
    static bool plant(const QString &path, const QByteArray &what)
    {
        // The target of the link holds a valid setting, so a reader that followed the link would
        // get a host and report nothing. QtTest does not run plant() as a test, because it takes
        // arguments and returns a value.
        const QString real = path + ".real";
        write_file(real, "[connection]\r\nhost=elsewhere\r\n");
        if (what == "<folder>")
            return QDir().mkpath(path); // unreadable even by root, unlike a file without rights
        if (what == "<link>")
            return QFile::link(real, path);
        // The name with .gone is not created, so the link leads nowhere. Such a link must not be
        // taken for a missing file, which would give the defaults without a word.
        if (what == "<dangling link>")
            return QFile::link(path + ".gone", path);
        if (what == "<pipe>")
            return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; // a reader would wait forever
        // Apart from its size the file would be well formed: a header and one long comment line.
        // Only the limit on size can be the reason to refuse it.
        write_file(path, "[connection]\r\n" + QByteArray(2 * 1024 * 1024, ';'));
        return true;
    }
    void every_setting_is_checked()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, problems);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QTemporaryDir dir;
        const QString path = settings_path(dir.path());
        // A real row does not begin with <, so that character is free to mark the rows that name
        // something to be planted.
        if (content.startsWith('<'))
            QVERIFY(plant(path, content));
        else
            write_file(path, content);
        const SettingsCheck check = read_checked_settings(path, PasswordBox(dir.filePath("password.key")));

        // Comes before the loop, which indexes both lists, and it also catches a report that no
        // row expects.
        QCOMPARE(check.problems.size(), size_t(problems.size()));
        for (qsizetype i = 0; i < problems.size(); ++i) {
            // Two kinds of row give just a part of the report: a planted file has no line number
            // to name, and the reason behind an unreadable password is not fixed here.
            if (content.startsWith('<') || problems[i].endsWith(u"не расшифровывается: "_s)) {
                QVERIFY2(check.problems[size_t(i)].contains(problems[i]), qPrintable(check.problems[size_t(i)]));
                continue;
            }
            QCOMPARE(check.problems[size_t(i)], path + u", строка "_s + problems[i]);
        }
        const Settings &settings = check.settings;
        QByteArray got;
        // The text of a fault is free to change, so only its presence is compared: "set", or empty
        // when there is none.
        if (key == "database_fault")
            got = settings.database_fault.isEmpty() ? QByteArray() : "set";
        else if (key == "file_fault")
            got = settings.file_fault.isEmpty() ? QByteArray() : "set";
        // The key is looked up in the program's own table. def.flag points to a yes/no member and
        // is null for a text setting, in which case def.text is used. A fault's name has no slash
        // and matches no entry, so the value found above stays.
        for (const SettingDef &def : setting_table)
            if (key == QByteArray(def.section) + '/' + def.key)
                got = def.flag ? QByteArray(settings.*def.flag ? "1" : "0") : settings.*def.text;
        QCOMPARE(got, value);
        // A file with bad lines has still been read. The flag is for a file that could not be read
        // at all.
        QCOMPARE(check.unreadable, key == "file_fault");
    }

    // A name is close when a letter is missing or two neighbours are swapped. An empty answer
    // means that no hint is given, and it is the right one for a name with little in common with
    // the list.
    void nearest_names_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("nearest");
        QTest::newRow("one letter missing") << QByteArray("pasword") << QByteArray("password");
        QTest::newRow("two letters swapped") << QByteArray("hsot") << QByteArray("host");
        // The capitals do not count as differences, so one swap is all that separates the two
        // names. The answer comes in the list's spelling, not the user's.
        QTest::newRow("case is no typo") << QByteArray("USE_HISTROY") << QByteArray("use_history");
        QTest::newRow("too far") << QByteArray("colour") << QByteArray();
        // With a single letter, changing it and adding a few would reach almost any short name,
        // such as tls, so a hint would be worth nothing.
        QTest::newRow("short names are not guessed") << QByteArray("x") << QByteArray();
    }
    void nearest_names()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, nearest);
        QCOMPARE(nearest_name(name, {"host", "user", "password", "port", "use_history", "save_log", "tls"}), nearest);
    }

    void the_new_connection_keys_reach_the_database_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QByteArray>("database");
        QTest::addColumn<unsigned>("port");
        QTest::addColumn<QByteArray>("socket");
        // skyvex is not set by the test: it is what a new DbSettings holds. The port and the
        // socket are given beforehand, as the environment would give them.
        QTest::newRow("absent: what the environment says")
            << QByteArray() << QByteArray("skyvex") << 3307u << QByteArray("/env.sock");
        QTest::newRow("set") << QByteArray("database=game2\r\ndb_port=3310\r\nsocket=/run/m.sock\r\n")
                             << QByteArray("game2") << 3310u << QByteArray("/run/m.sock");
        // The bad port costs the user only that key: the value already in DbSettings stays and is
        // not overwritten with zero.
        QTest::newRow("port unreadable: the environment's")
            << QByteArray("db_port=x\r\n") << QByteArray("skyvex") << 3307u << QByteArray("/env.sock");
    }
    void the_new_connection_keys_reach_the_database()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QByteArray, database);
        QFETCH(unsigned, port);
        QFETCH(QByteArray, socket);
        QTemporaryDir dir;
        const QString path = settings_path(dir.path());
        // An empty row leaves the header alone, so the section is there and none of the three keys
        // are.
        write_file(path, "[connection]\r\n" + lines);
        DbSettings target;
        target.port = 3307;
        target.unix_socket = "/env.sock";
        // The file goes through read_settings first, so this covers the whole way from the text to
        // the connection, including the turn of db_port from text into a number.
        apply_connection_settings(::read_settings(path, PasswordBox(dir.filePath("k"))), target);
        QCOMPARE(target.database, database);
        QCOMPARE(target.port, port);
        QCOMPARE(target.unix_socket, socket);
    }
};

// Runs with a QCoreApplication and no window system, so the tests need no display. The .moc file
// is included below because the class with Q_OBJECT is defined in a .cpp file and its generated
// code needs to see that definition.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
