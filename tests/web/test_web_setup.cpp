// main.ini's [web] section: when the statistics page listens, where, and what the event log
// is told; with the section absent the program opens no port for it at all.
#include "settings/password_box.h"
#include "settings/settings.h"
#include "station/connection_settings.h"
#include "tests/support/test_common.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"
#include "web/stats_server.h"
#include "web/web_settings.h"
#include "web/web_start.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

// Puts the bytes on disk as main.ini in a temporary directory and reads them back through
// read_settings, so the rows exercise the file reader and not settings built by hand. The
// directory, which also holds the key path, is deleted on return, so no test sees another's file.
Settings settings_from(const QByteArray &ini)
{
    QTemporaryDir dir;
    const QString path = settings_path(dir.path());
    QFile file(path);
    // A short write counts as a failure too: a truncated file would otherwise be tested as if it
    // were the row's text.
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size())
        qFatal("cannot write main.ini");
    // Closing flushes QFile's buffer; without it read_settings could find the file still empty.
    file.close();
    return read_settings(path, PasswordBox(dir.filePath("password.key")));
}

// TCP sockets of this process that listen, IPv4 and IPv6, read from /proc.
int listening_sockets()
{
    // Inode numbers of this process's sockets. The kernel's tables list the whole network
    // namespace, so other processes' listeners have to be filtered out by inode.
    QSet<QByteArray> ours;
    const QDir fds("/proc/self/fd");
    // The links of sockets point at no real file, and QDir lists such broken links only with
    // QDir::System.
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        // The target comes back as an absolute path, such as /proc/self/fd/socket:[4711], hence
        // contains() below; the two section() calls then cut out 4711.
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.contains("socket:["))
            ours.insert(target.section('[', 1).section(']', 0, 0).toLatin1());
    }
    int count = 0;
    for (const char *table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        // The tcp6 table is missing where the kernel has no IPv6; a table that cannot be opened
        // adds nothing to the count.
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // Once blanks are collapsed, field 3 is the state, where 0A means listening, and field
            // 9 is the inode. The size test keeps the empty piece after the last newline from
            // being indexed.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[3] == "0A" && ours.contains(fields[9]))
                ++count;
        }
    }
    return count;
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot's _data twin first to fill its rows.
// The tests share no members: each builds its own settings, and those that need a server make
// their own.
class TestWebSetup : public QObject {
    Q_OBJECT
private slots:
    void reads_the_section_data();
    void reads_the_section();
    void host_names_data();
    void host_names();
    void page_account_and_look_data();
    void page_account_and_look();
    void absent_section_opens_no_port();
    void taken_port_is_reported();
    void listening_is_reported();
};

void TestWebSetup::reads_the_section_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("problem"); // the start of the log line; empty: none

    const QString bad_port = u"Ошибка в port раздела [web] файла main.ini: "_s;
    const QString bad_address = u"Ошибка в address раздела [web] файла main.ini: "_s;
    // This row and the next three turn the page off without a complaint: a missing, zero or empty
    // port is a choice, not a mistake.
    QTest::newRow("no section") << QByteArray("[other]\r\nsave_log=1\r\n") << false << "" << 0 << QString();
    QTest::newRow("no port") << QByteArray("[web]\r\naddress=0.0.0.0\r\n") << false << "" << 0 << QString();
    QTest::newRow("port 0") << QByteArray("[web]\r\nport=0\r\n") << false << "" << 0 << QString();
    QTest::newRow("empty port") << QByteArray("[web]\r\nport=\r\n") << false << "" << 0 << QString();
    QTest::newRow("port alone: this machine only")
        << QByteArray("[web]\r\nport=8080\r\n") << true << "127.0.0.1" << 8080 << QString();
    // Section and key names match whatever their case.
    QTest::newRow("every address") << QByteArray("[WEB]\r\nPort=8080\r\nAddress=0.0.0.0\r\n") << true << "0.0.0.0"
                                   << 8080 << QString();
    QTest::newRow("IPv6") << QByteArray("[web]\r\nport=8080\r\naddress=::1\r\n") << true << "::1" << 8080 << QString();
    QTest::newRow("localhost") << QByteArray("[web]\r\nport=8080\r\naddress=localhost\r\n") << true << "127.0.0.1"
                               << 8080 << QString();
    // $1F90 is 1*4096 + 15*256 + 9*16 + 0 = 8080.
    QTest::newRow("hex port as the tools write it")
        << QByteArray("[web]\r\nport=$1F90\r\n") << true << "127.0.0.1" << 8080 << QString();
    // One past the largest 16-bit port. Narrowed to quint16 it would become 0 and look like a page
    // switched off on purpose, so the row demands a problem line.
    QTest::newRow("port too large") << QByteArray("[web]\r\nport=65536\r\n") << false << "" << 0 << bad_port + "65536";
    QTest::newRow("negative port") << QByteArray("[web]\r\nport=-1\r\n") << false << "" << 0 << bad_port + "-1";
    QTest::newRow("port not a number") << QByteArray("[web]\r\nport=http\r\n") << false << "" << 0 << bad_port + "http";
    // A name would need a lookup at every start and could resolve anywhere.
    QTest::newRow("host name") << QByteArray("[web]\r\nport=8080\r\naddress=stats.example\r\n") << false << "" << 0
                               << bad_address + "stats.example";
    QTest::newRow("empty address") << QByteArray("[web]\r\nport=8080\r\naddress=\r\n") << false << "" << 0
                                   << bad_address;
    // Short and zero-led forms name another address than the one a reader sees.
    QTest::newRow("short IPv4 form") << QByteArray("[web]\r\nport=8080\r\naddress=127.1\r\n") << false << "" << 0
                                     << bad_address + "127.1";
    QTest::newRow("octal-looking IPv4") << QByteArray("[web]\r\nport=8080\r\naddress=010.0.0.1\r\n") << false << "" << 0
                                        << bad_address + "010.0.0.1";
    QTest::newRow("IPv6 with a zone") << QByteArray("[web]\r\nport=8080\r\naddress=fe80::1%eth0\r\n") << false << ""
                                      << 0 << bad_address + "fe80::1%eth0";
    // The file holds cp1251 bytes, so the word is encoded going in and must come back as the same
    // Unicode text in the message.
    QTest::newRow("cp1251 address shown as written")
        << QByteArray("[web]\r\nport=8080\r\naddress=") + to_cp1251(u"сервер"_s) + "\r\n"
        << false << "" << 0 << bad_address + u"сервер"_s;
}

void TestWebSetup::reads_the_section()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, enabled);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, problem);

    const WebSettings setup = read_web_settings(settings_from(ini));
    QCOMPARE(setup.enabled, enabled);
    QCOMPARE(setup.port, quint16(port));
    // Rows with the page off carry an empty address as a filler, which is not compared.
    if (enabled)
        QCOMPARE(setup.address, QHostAddress(address));
    // Every string starts with an empty prefix, so rows that expect silence need the exact
    // comparison. The others check only the beginning, as the message may go on after the value.
    if (problem.isEmpty())
        QCOMPARE(setup.problem, QString());
    else
        QVERIFY2(setup.problem.startsWith(problem), qPrintable(setup.problem));
}

void TestWebSetup::page_account_and_look_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("user"); // the account the page's connection uses
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<int>("language"); // LanguageSetting

    const int automatic = int(LanguageSetting::Auto);
    const QByteArray connection = "[connection]\r\nuser=mirror\r\npassword=writer\r\n";
    QTest::newRow("nothing said: the mirror's account, the log's zone, each visitor's language")
        << connection + "[web]\r\nport=8080\r\n"
        << QByteArray("mirror") << QByteArray("writer") << QByteArray() << QString("UTC+03:00") << automatic;
    // The password keeps its blank and its semicolon, so a semicolon starts no comment inside a
    // value. The title loses its outer blanks and stays in cp1251 bytes.
    QTest::newRow("an account of its own, a name, a zone, a language")
        << connection +
               "[web]\r\nport=8080\r\nuser=reader\r\npassword=only ;select\r\ntitle= " + to_cp1251(u"Наш сервер"_s) +
               " \r\ntime_zone=+05:00\r\nlanguage=en\r\n"
        << QByteArray("reader") << QByteArray("only ;select") << to_cp1251(u"Наш сервер"_s) << QString("UTC+05:00")
        << int(LanguageSetting::English);
    // The connection's password must not be carried over to another user: reader gets an empty
    // one, not "writer".
    QTest::newRow("a user without a password has none")
        << connection + "[web]\r\nport=8080\r\nuser=reader\r\nlanguage=RU\r\n"
        << QByteArray("reader") << QByteArray() << QByteArray() << QString("UTC+03:00")
        << int(LanguageSetting::Russian);
    QTest::newRow("a zone and a language that do not read: the log's, each visitor's")
        << connection + "[web]\r\nport=8080\r\ntime_zone=Moscow\r\nlanguage=de\r\n"
        << QByteArray("mirror") << QByteArray("writer") << QByteArray() << QString("UTC+03:00") << automatic;
}

void TestWebSetup::page_account_and_look()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, title);
    QFETCH(QString, zone);
    QFETCH(int, language);

    const Settings settings = settings_from(ini);
    DbSettings database;
    // The connection's account goes in first and the web account is laid over it; rows without a
    // [web] user expect the first to show through.
    apply_connection_settings(settings, database);
    apply_web_account(settings, database);
    QCOMPARE(database.user, user);
    QCOMPARE(database.password, password);
    const WebSettings setup = read_web_settings(settings);
    QVERIFY(setup.enabled);
    QCOMPARE(setup.page.title, title);
    QCOMPARE(setup.page.clock.label(), zone);
    QCOMPARE(int(setup.page.language), language);
}

void TestWebSetup::host_names_data()
{
    QTest::addColumn<QByteArray>("value"); // [web] host
    QTest::addColumn<QByteArrayList>("names");

    QTest::newRow("absent") << QByteArray() << QByteArrayList{};
    QTest::newRow("one") << QByteArray("stats.example.org") << QByteArrayList{"stats.example.org"};
    // The list has three pieces: the first is lowercased and loses its final dot, the blank one is
    // dropped, and the last is trimmed.
    QTest::newRow("commas, spaces, case, final dot") << QByteArray("Stats.Example.Org., ,  tracker.example")
                                                     << QByteArrayList{"stats.example.org", "tracker.example"};
}

void TestWebSetup::host_names()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArrayList, names);
    // A null value stands for no host line at all; an empty but non-null one would write "host=".
    const QByteArray host = value.isNull() ? QByteArray() : "host=" + value + "\r\n";
    const WebSettings setup = read_web_settings(settings_from("[web]\r\nport=8080\r\n" + host));
    QVERIFY(setup.enabled);
    QCOMPARE(setup.host_names, names);
}

void TestWebSetup::absent_section_opens_no_port()
{
    // Declared before the server, which is given it, so it is destroyed after the server.
    LiveStatus live;
    // Counted before the server exists, so a port opened by its constructor would show as well.
    const int before = listening_sockets();
    StatsServer server(shared_db_settings(), live);
    // The port under [connection] must not be taken for the page's port, and the log stays empty.
    QCOMPARE(start_web(server, read_web_settings(settings_from("[connection]\r\nport=7777\r\n"))), QList<QString>());
    QVERIFY(!server.is_running());
    QCOMPARE(listening_sockets(), before);
}

void TestWebSetup::taken_port_is_reported()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    LiveStatus live;
    StatsServer server(shared_db_settings(), live);
    // The count already includes the socket that holds the port, so an equal count later means the
    // failed start left no listener behind.
    const int before = listening_sockets();
    const QList<QString> log = start_web(
        server, read_web_settings(settings_from("[web]\r\nport=" + QByteArray::number(taken.serverPort()) + "\r\n")));
    QCOMPARE(log, QList<QString>{u"Не удалось открыть порт страницы статистики 127.0.0.1:"_s +
                                 QString::number(taken.serverPort()) + u": The bound address is already in use"_s});
    QVERIFY(!server.is_running());
    QCOMPARE(listening_sockets(), before);
}

void TestWebSetup::listening_is_reported()
{
    // The port has to be known beforehand: port=0 in [web] means off, so the system cannot choose
    // it here.
    const quint16 port = free_port();
    LiveStatus live;
    StatsServer server(shared_db_settings(), live);
    const int before = listening_sockets();
    const QList<QString> log = start_web(
        server, read_web_settings(settings_from("[web]\r\nport=" + QByteArray::number(port) + "\r\naddress=::1\r\n")));
    // An IPv6 address needs brackets in a URL, or its colons would run into the port's.
    QCOMPARE(log, QList<QString>{u"Страница статистики: http://[::1]:"_s + QString::number(port) + u"/"_s});
    QVERIFY(server.is_running());
    // Exactly one more listener: ::1 alone, without an IPv4 socket beside it.
    QCOMPARE(listening_sockets(), before + 1);
    // No event loop runs between this call and the count, so stop() itself has to close the
    // listener.
    server.stop();
    QCOMPARE(listening_sockets(), before);
}

// Gives the tests a QCoreApplication, so they run without a display. The moc output is included
// below because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestWebSetup)
#include "test_web_setup.moc"
