// The database connection against real MariaDB servers: values reach SQL literally and in
// Windows-1251, a connection is made late or again when the server comes (back), and a server
// that never answers gives up instead of freezing the program. A server that asks for the
// password in clear is played by a few bytes of the protocol.
#include "db/connection.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <future>
#include <thread>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

// Frames a payload as the MySQL protocol does: three bytes of length, lowest first, then the
// sequence number. A payload of 300 bytes (0x12C) gets 2C 01 00. The length must stay below 16 MiB
// to fit, which these short packets do.
QByteArray packet(char sequence, const QByteArray &payload)
{
    const auto n = quint32(payload.size());
    const char header[] = {char(n & 0xff), char(n >> 8 & 0xff), char(n >> 16 & 0xff), sequence};
    return QByteArray(header, 4) + payload;
}

// A MySQL 5.7 greeting (protocol 10) without TLS, proposing `plugin`.
QByteArray greeting(const QByteArray &plugin)
{
    // LONG_PASSWORD, CONNECT_WITH_DB, PROTOCOL_41, TRANSACTIONS, SECURE_CONNECTION, PLUGIN_AUTH
    const quint32 caps = 0x1 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x80000;
    // The flags add up to 0x8A209 and travel in two halves: 09 A2 here, then 08 00 after the
    // status field. The bit for TLS (0x800) is not among them, which is what a client that insists
    // on TLS must refuse.
    QByteArray g;
    g += char(10);
    // The text has 15 characters; the length of 16 takes in the terminating zero byte the protocol
    // wants. The other explicit lengths in this function are there for the same reason: zeros
    // inside a literal would otherwise cut it short.
    g += QByteArray("5.7.99-impostor", 16);
    g += QByteArray("\x07\0\0\0", 4); // connection id
    // The first 8 bytes of the 20-byte challenge; the other 12 follow after the reserved bytes. A
    // fixed challenge is enough here, since no password is ever verified.
    g += "abcdefgh";
    g += '\0';
    g += char(caps & 0xff);
    g += char(caps >> 8 & 0xff);
    g += char(8); // latin1
    g += QByteArray("\x02\0", 2);
    g += char(caps >> 16 & 0xff);
    g += char(caps >> 24 & 0xff);
    // Length of the whole challenge: 8 bytes, 12 bytes and the closing zero.
    g += char(21);
    g += QByteArray(10, '\0');
    g += QByteArray("ijklmnopqrst", 13);
    return g + plugin + '\0';
}

// Greets, answers the client's first packet with a request to switch to `switch_to` (unless
// empty), and keeps every byte the client sends until it hangs up.
class ImpostorServer {
public:
    // Returns at once while the thread starts listening. The lambda takes copies of the arguments
    // because they are gone when the constructor returns, and it is mutable because setting the
    // promise changes a captured object.
    ImpostorServer(QByteArray greeting_plugin, QByteArray switch_to)
    {
        std::promise<quint16> port;
        port_ = port.get_future();
        thread_ = std::thread([this, greeting_plugin, switch_to, port = std::move(port)]() mutable {
            // Qt sockets belong to the thread that creates them, so server and client are both
            // made here. The blocking waitFor calls do without an event loop.
            QTcpServer server;
            // Port 0 lets the system choose a free port; handing its number over after listen()
            // means that a client given the port finds the server already listening.
            server.listen(QHostAddress::LocalHost, 0);
            port.set_value(server.serverPort());
            // If nobody connects, the thread ends after 30 seconds, so the join in the destructor
            // does not wait forever.
            if (!server.waitForNewConnection(30000))
                return;
            QTcpSocket *client = server.nextPendingConnection();
            client->write(packet(0, greeting(greeting_plugin)));
            client->waitForBytesWritten(5000);
            // With no plugin to switch to, the request counts as already made and the loop merely
            // collects bytes.
            bool switched = switch_to.isEmpty();
            // Ends when the client hangs up, or after 10 seconds without a byte from it.
            while (client->waitForReadyRead(10000)) {
                received_ += client->readAll();
                // Four bytes are a packet header, enough to know that the client has begun to
                // answer the greeting. The flag makes sure the request goes out once, however many
                // pieces the answer comes in.
                if (!switched && received_.size() >= 4) {
                    switched = true;
                    // 0xFE opens a request to switch the authentication plugin; the plugin's name,
                    // a zero byte and a new 20-byte challenge with its own zero follow. The
                    // sequence number is 2 because the greeting was 0 and the client's answer 1.
                    client->write(packet(2, '\xfe' + switch_to + '\0' + QByteArray("abcdefghijklmnopqrst", 21)));
                    client->waitForBytesWritten(5000);
                }
            }
        });
    }
    // received() may have joined the thread already, and joining twice is an error. Destroying a
    // std::thread that is still joinable would end the whole test program.
    ~ImpostorServer()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // Waits until the server is listening. A std::future gives its value once, so this can be
    // called a single time per object.
    quint16 port() { return port_.get(); }
    // Everything the client sent, once it has hung up.
    QByteArray received()
    {
        // Joining first means the thread has stopped appending when the bytes are read. A second
        // call would throw, as there is nothing left to join.
        thread_.join();
        return received_;
    }

private:
    // The thread uses received_, declared after it. That works because the thread is started in
    // the constructor's body, when all the members already exist.
    std::future<quint16> port_;
    std::thread thread_;
    QByteArray received_;
};

// A certificate authority and a server certificate it signed for 127.0.0.1, made by openssl.
bool make_certificates(const QTemporaryDir &dir, const QString &name, QString *error)
{
    // Runs one openssl command in the temporary folder, so the file names can stay relative. A
    // failure to start, a timeout, a crash and a non-zero exit all count as failure, and the
    // command line goes into the error text.
    const auto run = [&](const QStringList &arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(dir.path());
        openssl.start("openssl", arguments);
        if (openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0)
            return true;
        *error = "openssl " + arguments.join(' ') + ": " + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    };
    QFile extensions(dir.filePath(name + ".ext"));
    if (!extensions.open(QIODevice::WriteOnly) || extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") < 0)
        return false;
    // Closing flushes the text to disk, before openssl reads the file in the last command.
    extensions.close();
    // -nodes leaves the private keys without a passphrase, so neither openssl nor the database
    // server stops to ask for one.
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The order matters, and && stops at the first failure: the authority signs itself, then the
    // server's key and request are made, and last the authority signs that request. The third
    // command reads files written by the first two.
    return run(QStringList{"req", "-x509"} + ec +
               QStringList{"-keyout", name + "-ca.key", "-out", name + "-ca.pem", "-days", "2", "-subj",
                           "/CN=" + name + " test authority"}) &&
           run(QStringList{"req"} + ec +
               QStringList{"-keyout", name + "-server.key", "-out", name + "-server.csr", "-subj", "/CN=127.0.0.1"}) &&
           run({"x509", "-req", "-in", name + "-server.csr", "-CA", name + "-ca.pem", "-CAkey", name + "-ca.key",
                "-CAcreateserial", "-out", name + "-server.pem", "-days", "2", "-extfile", name + ".ext"});
}

} // namespace

// Most tests use the shared server, whose tables init() resets. Those that stop, pause or
// reconfigure a server start a PrivateServer, so the others never notice.
class TestConnection : public QObject {
    Q_OBJECT

    QTemporaryDir certificates_;
    // Started by the first row of the TLS test and kept for the next ones, as making certificates
    // and a server is slow. Declared after certificates_, so the server is gone before the folder
    // with its key files is deleted.
    std::unique_ptr<PrivateServer> tls_server_;

    // Puts the names in one string, sorted and each followed by a semicolon: rows b and a give
    // "a;b;", an empty table gives an empty string. Tests compare the whole table in one step this
    // way.
    static QByteArray names(Connection &c)
    {
        QByteArray out;
        for (const Row &row : c.select("SELECT name FROM online ORDER BY name"))
            out += row[0].value_or("NULL") + ";";
        return out;
    }

private slots:
    // Qt Test calls this before each test and each data row, so a row never sees what an earlier
    // one stored on the shared server.
    void init()
    {
        Connection c(shared_db_settings());
        reset_tables(c);
    }

    void values_arrive_literally_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("quote") << QByteArray("it's");
        QTest::newRow("backslash before quote") << QByteArray("\\'");
        QTest::newRow("statement break") << QByteArray("x'); DELETE FROM online; --");
        QTest::newRow("question mark is not a placeholder inside a value") << QByteArray("who? me?");
        // The explicit length keeps the zero byte and the b behind it; built from the literal
        // alone the value would end after the first letter.
        QTest::newRow("nul byte") << QByteArray("a\0b", 3);
        QTest::newRow("cyrillic") << to_cp1251(u"Покрышкин"_s);
        QTest::newRow("every cp1251 letter")
            << to_cp1251(u"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя"_s).left(32);
    }
    void values_arrive_literally()
    {
        QFETCH(QByteArray, value);
        Connection c(shared_db_settings());
        // The third value is a bare question mark and the first may contain some. Filling
        // placeholders by searching text that already holds inserted values would put "red" inside
        // the name.
        c.execute("INSERT INTO online VALUES (?, ?, ?);", {value, "red", "?"});
        // The value passes through a second statement here, as a search term. One row found means
        // that it was stored and compared as the same bytes, and that the DELETE inside one of the
        // values did not run.
        const auto rows = c.select("SELECT name, aircraft FROM online WHERE name = ?;", {value});
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(*rows[0][0], value);
        QCOMPARE(*rows[0][1], QByteArray("?"));
    }

    // Without "SET NAMES" the connection already talks cp1251, so a late connection stores
    // Cyrillic intact.
    void every_connection_talks_cp1251()
    {
        Connection c(shared_db_settings());
        // Creating the object does not connect; the first statement does. The INSERT below is
        // therefore the very first thing sent over the new connection, with Cyrillic in it.
        QVERIFY(!c.is_open());
        c.execute("INSERT INTO online VALUES (?, 'red', 'Yak-9');", {to_cp1251(u"Кожедуб"_s)});
        QVERIFY(c.is_open());
        const auto charset = c.select("SELECT @@character_set_client, @@character_set_results;");
        QCOMPARE(*charset[0][0], QByteArray("cp1251"));
        QCOMPARE(*charset[0][1], QByteArray("cp1251"));
        // Read back in UTF-8 by the server's own conversion: proof the bytes were taken as cp1251.
        const auto utf8 = c.select("SELECT HEX(CONVERT(name USING utf8mb4)) FROM online;");
        // HEX keeps the answer in ASCII, so the session's own character set cannot alter it on the
        // way back. Reading the name directly would prove less: a wrong conversion on writing
        // could be undone by the same one on reading.
        QCOMPARE(QByteArray::fromHex(*utf8[0][0]), QString::fromUtf8("Кожедуб").toUtf8());
    }

    void failures_carry_number_and_text_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<unsigned>("code");
        QTest::addColumn<QString>("prefix");
        // Both rows are in one statement, so the second clashes with the first by key even though
        // the table starts empty.
        QTest::newRow("duplicate key") << QByteArray("INSERT INTO online VALUES ('a','red','x'),('a','red','x');")
                                       << 1062u << "SQL Error: Duplicate entry";
        QTest::newRow("missing table") << QByteArray("DELETE FROM nowhere;") << 1146u << "SQL Error: Table";
        QTest::newRow("syntax") << QByteArray("DELETE FORM online;") << 1064u << "SQL Error: You have an error";
    }
    void failures_carry_number_and_text()
    {
        QFETCH(QByteArray, sql);
        QFETCH(unsigned, code);
        QFETCH(QString, prefix);
        Connection c(shared_db_settings());
        try {
            c.execute(sql.toStdString());
            QFAIL("no error");
        } catch (const DbError &error) {
            QCOMPARE(error.code(), code);
            QVERIFY2(QString::fromUtf8(error.what()).startsWith(prefix), error.what());
        }
        QVERIFY(c.is_open()); // a server's refusal keeps the connection
    }

    // A statement whose placeholders and values disagree in number never reaches the server.
    void placeholders_and_values_must_agree_data()
    {
        // The rows cover both directions of the mismatch, and a statement with no placeholder at
        // all that is still given a value.
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<int>("values");
        QTest::newRow("a value missing") << QByteArray("DELETE FROM online WHERE name=? OR aircraft=?;") << 1;
        QTest::newRow("a value too many") << QByteArray("DELETE FROM online WHERE name=?;") << 2;
        QTest::newRow("values and no placeholder") << QByteArray("DELETE FROM online;") << 1;
    }
    void placeholders_and_values_must_agree()
    {
        QFETCH(QByteArray, sql);
        QFETCH(int, values);
        Connection c(shared_db_settings());
        c.execute("INSERT INTO online VALUES ('a','red','x');");
        try {
            // The number of values is fixed by the braces in the source, so each count needs a
            // call of its own.
            if (values == 1)
                c.execute(sql.toStdString(), {QByteArray("a")});
            else
                c.execute(sql.toStdString(), {QByteArray("a"), QByteArray("b")});
            QFAIL("no error");
        } catch (const DbError &error) {
            QCOMPARE(error.code(), 2031u); // CR_PARAMS_NOT_BOUND
        }
        // The one stored row would match or be swept up by the DELETEs of the last two cases, so
        // its survival shows that nothing ran.
        QCOMPARE(c.select("SELECT name FROM online").size(), size_t(1));
    }

    void a_refused_connection_is_reported()
    {
        DbSettings nowhere = shared_db_settings();
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        // The system picks a free port for the probe, which then lets it go. The address is valid
        // but nobody listens there.
        nowhere.port = probe.serverPort();
        probe.close(); // a port that was free a moment ago refuses
        Connection c(nowhere);
        try {
            c.open();
            QFAIL("no error");
        } catch (const DbError &error) {
            QCOMPARE(error.code(), 2002u);
            QVERIFY(QString::fromUtf8(error.what()).startsWith("SQL Error: Can't connect"));
        }
        QVERIFY(!c.is_open());
        // After the failed open() a statement tries to connect by itself; it has to report the
        // failure too and not run against a closed connection.
        QVERIFY_THROWS_EXCEPTION(DbError, c.execute("DELETE FROM online;"));
    }

    void affected_rows_tell_what_a_statement_did()
    {
        Connection c(shared_db_settings());
        c.execute("INSERT INTO online VALUES ('a','red','x'),('b','red','x');");
        c.execute("DELETE FROM online WHERE name = ?;", {"a"});
        QCOMPARE(c.affected_rows(), 1u);
        // The same DELETE again finds nothing. This must count as 0 rows and not repeat the 1 of
        // the statement before it.
        c.execute("DELETE FROM online WHERE name = ?;", {"a"});
        QCOMPARE(c.affected_rows(), 0u);
    }

    // A transaction's queued statements go with its COMMIT: all of them, in order, or, when one
    // fails, none (the ones before it are rolled back, the ones after it never run). Either way
    // the session takes one statement per text again afterwards.
    void queued_statements_commit_together_or_not_at_all_data()
    {
        QTest::addColumn<QByteArrayList>("statements");
        QTest::addColumn<QByteArray>("value"); // for each "?"
        QTest::addColumn<bool>("commits");
        QTest::addColumn<QByteArray>("left");
        // The first statement has no closing semicolon while the others do. Both forms must work
        // when the statements are sent together.
        QTest::newRow("all run, in order") << QByteArrayList{"INSERT INTO online VALUES ('a','red','x')",
                                                             "UPDATE online SET aircraft='y' WHERE name='a';",
                                                             "INSERT INTO online VALUES (?,'blue','z');"}
                                           << QByteArray("b") << true << QByteArray("a;b;");
        QTest::newRow("a failure in the middle undoes the first and skips the last")
            << QByteArrayList{"INSERT INTO online VALUES ('a','red','x');", "DELETE FROM nowhere;",
                              "INSERT INTO online VALUES (?,'blue','z');"}
            << QByteArray("b") << false << QByteArray("seed;");
        QTest::newRow("a duplicate key at the end undoes the rest")
            << QByteArrayList{"INSERT INTO online VALUES ('a','red','x');", "INSERT INTO online VALUES (?,'blue','z');",
                              "INSERT INTO online VALUES ('a','red','x');"}
            << QByteArray("b") << false << QByteArray("seed;");
        // The expected text is the value itself plus the semicolon that names() adds. If the
        // DELETE inside it had run, the table would be empty.
        QTest::newRow("a value that reads like a second statement stays a value")
            << QByteArrayList{"INSERT INTO online VALUES (?,'blue','z');"} << QByteArray("x'); DELETE FROM online; --")
            << true << QByteArray("x'); DELETE FROM online; --;");
    }
    void queued_statements_commit_together_or_not_at_all()
    {
        QFETCH(QByteArrayList, statements);
        QFETCH(QByteArray, value);
        QFETCH(bool, commits);
        QFETCH(QByteArray, left);
        Connection c(shared_db_settings());
        c.execute("INSERT INTO online VALUES ('seed','red','x');");
        c.begin();
        // Sent at once, unlike the queued statements, but inside the same transaction. So "seed"
        // is missing after a commit and back again after a rollback, which tells the two outcomes
        // apart.
        c.execute("DELETE FROM online WHERE name='seed';");
        for (const QByteArray &sql : statements) {
            if (sql.contains('?'))
                c.queue(sql.toStdString(), {value});
            else
                c.queue(sql.toStdString());
        }
        bool committed = true;
        try {
            // The queued statements reach the server here, so this is where a bad one is reported,
            // not at queue().
            c.commit();
        } catch (const DbError &) {
            committed = false;
            c.rollback();
        }
        QCOMPARE(committed, commits);
        QCOMPARE(names(c), left);
        // A text with two statements must be refused again now. If the session still accepted
        // several per text after the transaction, a value that slipped out of its quotes could
        // bring a statement of its own.
        QVERIFY_THROWS_EXCEPTION(DbError, c.execute("SELECT 1; SELECT 2"));
        QVERIFY(c.is_open());
    }

    void statements_are_queued_only_inside_a_transaction()
    {
        Connection c(shared_db_settings());
        c.open();
        // The connection is open, so the refusal is due to the missing transaction and not to a
        // missing server.
        QVERIFY_THROWS_EXCEPTION(DbError, c.queue("DELETE FROM online;"));
        c.begin();
        c.queue("INSERT INTO online VALUES ('a','red','x');");
        c.rollback();
        c.begin();
        c.commit(); // what the rollback gave up is not sent with the next transaction
        // An empty table means the queued INSERT was sent neither at the rollback nor with the
        // second, empty transaction.
        QCOMPARE(names(c), QByteArray());
    }

    // A server that goes away and comes back is met by the next statement with a new
    // connection, which still talks cp1251.
    void the_next_statement_survives_a_server_restart_data()
    {
        QTest::addColumn<bool>("crash");
        QTest::newRow("clean restart") << false;
        QTest::newRow("crash and restart") << true;
    }
    void the_next_statement_survives_a_server_restart()
    {
        QFETCH(bool, crash);
        // A server of its own, since the test takes it down and the shared one has to stay up for
        // the other tests.
        PrivateServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        Connection c(server.settings());
        c.execute("INSERT INTO online VALUES ('before','red','x');");
        crash ? server.kill() : server.stop();
        // While the server is down the statement fails and the connection is marked closed. It is
        // not kept for later: "lost" must not be among the names at the end.
        QVERIFY_THROWS_EXCEPTION(DbError, c.execute("INSERT INTO online VALUES ('lost','red','x');"));
        QVERIFY(!c.is_open());
        QVERIFY(server.start());
        c.execute("INSERT INTO online VALUES (?,'red','x');", {to_cp1251(u"после"_s)});
        QCOMPARE(names(c), "before;" + to_cp1251(u"после"_s) + ";");
    }

    // A server that keeps its own character set whatever the handshake asks, here Shift-JIS,
    // where 0x84 0x5C is one character: the quote of "„'" (0x84 0x27) escaped for cp1251 as
    // 0x84 0x5C 0x27 would end the string there, and the rest of the value would be SQL.
    void a_server_that_ignores_the_handshake_still_talks_cp1251_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("left"); // the names in online afterwards

        // Escaped for cp1251, the quote gets a backslash. Read as Shift-JIS, that backslash would
        // belong to the character before it, the string would end, OR 1=1 would match each row and
        // # would hide the rest. Both names must still be there.
        QTest::newRow("pilot leaves") << QByteArray("DELETE FROM online WHERE name=?;") << QByteArray("\x84' OR 1=1#")
                                      << QByteArray("a;b;");
        const QByteArray join = "\x84',0,0),(0x6576696C,0,0)#"; // 0x6576696C: 'evil'
        // The same trick in an INSERT would add a row named evil. The expected result holds the
        // value itself as one long name, and sorted after a and b.
        QTest::newRow("pilot joins") << QByteArray("INSERT INTO online VALUES (?, 'red', 'x');") << join
                                     << "a;b;" + join + ";";
    }
    void a_server_that_ignores_the_handshake_still_talks_cp1251()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, left);
        PrivateServerOptions options;
        // The first option makes the server disregard the character set the client asks for when
        // connecting, the second gives it Shift-JIS to use instead.
        options.extra_arguments << "--skip-character-set-client-handshake"
                                << "--character-set-server=sjis";
        PrivateServer server(options);
        QVERIFY2(server.ok(), qPrintable(server.error()));
        Connection c(server.settings());
        c.execute("INSERT INTO online VALUES ('a','red','x'),('b','red','x');");
        // The restart makes the next statement open a new connection. The character set has to be
        // put right there too, and not just on the first connection.
        server.stop();
        QVERIFY(server.start());

        c.execute(sql.toStdString(), {value});
        QCOMPARE(names(c), left);

        c.execute("INSERT INTO online VALUES (?, 'red', 'x');", {to_cp1251(u"Покрышкин"_s)});
        const auto utf8 =
            c.select("SELECT HEX(CONVERT(name USING utf8mb4)) FROM online WHERE name=?;", {to_cp1251(u"Покрышкин"_s)});
        QCOMPARE(utf8.size(), size_t(1));
        QCOMPARE(QByteArray::fromHex(*utf8[0][0]), QString::fromUtf8("Покрышкин").toUtf8());
    }

    // Should the session leave cp1251 all the same, values are not sent in it.
    void values_are_not_sent_in_another_character_set()
    {
        Connection c(shared_db_settings());
        c.execute("INSERT INTO online VALUES ('a','red','x');");
        // Changes the session behind the connection's back. The statement carries no values, so
        // there is nothing in it to escape and it goes through.
        c.execute("SET NAMES sjis");
        try {
            c.execute("DELETE FROM online WHERE name=?;", {"\x84' OR 1=1#"});
            QFAIL("the statement was sent");
        } catch (const DbError &error) {
            // 2019 is the client library's code for a character set it cannot use, and the text
            // must name the one found, so an operator can tell what happened.
            QCOMPARE(error.code(), 2019u);
            QVERIFY2(QString::fromUtf8(error.what()).contains("sjis"), error.what());
        }
        QCOMPARE(names(c), QByteArray("a;"));
        const auto charset = c.select("SELECT @@character_set_client;");
        // After the refusal the connection is back in cp1251 and usable, so one stray SET NAMES
        // does not block the statements that follow.
        QCOMPARE(*charset[0][0], QByteArray("cp1251"));
    }

    // Whoever answers at the server's address may ask for the password in clear; the client
    // library would hand it over. Only TLS makes that safe, and with tls=1 nothing is sent
    // before the connection is encrypted.
    void the_password_is_never_sent_in_clear_data()
    {
        QTest::addColumn<QByteArray>("greeting_plugin");
        QTest::addColumn<QByteArray>("switch_to"); // empty: no switch asked
        QTest::addColumn<bool>("tls");
        // Zero stands for no particular code: some error is still required, but not which one.
        QTest::addColumn<unsigned>("code");

        QTest::newRow("switch to clear text")
            << QByteArray("mysql_native_password") << QByteArray("mysql_clear_password") << false << 5010u;
        // The greeting itself proposes the clear text plugin here, so the client could send the
        // password in its first packet, before a switch is requested.
        QTest::newRow("clear text from the greeting on")
            << QByteArray("mysql_clear_password") << QByteArray() << false << 5010u;
        // "password" is a piece of "mysql_native_password". Looking for the name as a substring of
        // an allowed list would let it through; whole names have to be compared.
        QTest::newRow("a plugin named like part of an allowed one")
            << QByteArray("mysql_native_password") << QByteArray("password") << false << 0u;
        // The greeting does not offer TLS, so the client must stop with its TLS error (2026) and
        // not carry on unencrypted.
        QTest::newRow("tls required, server has none")
            << QByteArray("mysql_native_password") << QByteArray("mysql_clear_password") << true << 2026u;
    }
    void the_password_is_never_sent_in_clear()
    {
        QFETCH(QByteArray, greeting_plugin);
        QFETCH(QByteArray, switch_to);
        QFETCH(bool, tls);
        QFETCH(unsigned, code);

        ImpostorServer impostor(greeting_plugin, switch_to);
        DbSettings settings;
        settings.host = "127.0.0.1";
        settings.port = impostor.port();
        settings.user = "operator";
        settings.password = "Secret-In-Clear-4471";
        settings.tls = tls;
        // Short limits, so that a client left without an answer gives up after seconds, sooner
        // than the 10 seconds of silence the impostor allows.
        settings.connect_timeout_s = settings.read_timeout_s = settings.write_timeout_s = 3;
        Connection c(settings);
        QString error;
        unsigned error_code = 0;
        try {
            c.open();
        } catch (const DbError &e) {
            error = QString::fromUtf8(e.what());
            error_code = e.code();
        }
        // Waits for the impostor's thread to finish, so the search below covers all it received
        // and not just what had arrived when open() failed.
        const QByteArray received = impostor.received();
        QVERIFY2(!received.contains(settings.password), received.toHex().constData());
        QVERIFY2(!error.isEmpty(), "connected to the impostor");
        if (code != 0)
            QVERIFY2(error_code == code, qPrintable(error));
        if (!tls && greeting_plugin == "mysql_native_password")
            QVERIFY(received.contains("operator")); // it did get as far as the switch
    }

    // A warning is due when the password and data cross a network unencrypted. The rows for
    // loopback and the socket give none, and neither does a remote host with TLS.
    void an_unencrypted_remote_server_is_told_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("warns");
        QTest::newRow("the local socket") << QByteArray("localhost") << false << false;
        QTest::newRow("no host: the local socket") << QByteArray() << false << false;
        QTest::newRow("localhost in capitals") << QByteArray("LocalHost") << false << false;
        QTest::newRow("127.0.0.1") << QByteArray("127.0.0.1") << false << false;
        QTest::newRow("elsewhere in 127.0.0.0/8") << QByteArray("127.5.6.7") << false << false;
        QTest::newRow("IPv6 loopback") << QByteArray("::1") << false << false;
        QTest::newRow("a host name") << QByteArray("db.example") << false << true;
        QTest::newRow("a LAN address") << QByteArray("192.168.1.5") << false << true;
        // The host begins with a loopback address but is a name that may resolve to anywhere, so
        // comparing the start of the text is not enough. The next row is strict the other way: a
        // shortened address draws the warning as well.
        QTest::newRow("a name that starts like loopback") << QByteArray("127.0.0.1.example") << false << true;
        QTest::newRow("loopback shorthand is not trusted") << QByteArray("127.1") << false << true;
        QTest::newRow("encrypted") << QByteArray("db.example") << true << false;
    }
    void an_unencrypted_remote_server_is_told()
    {
        QFETCH(QByteArray, host);
        QFETCH(bool, tls);
        QFETCH(bool, warns);
        DbSettings settings;
        settings.host = host;
        settings.tls = tls;
        const auto line = unencrypted_warning(settings);
        QCOMPARE(line.has_value(), warns);
        if (warns)
            QVERIFY(line->contains(QString::fromUtf8("Соединение с базой данных ") + QString::fromLatin1(host) +
                                   QString::fromUtf8(" не шифруется")));
    }

    // tls=1 talks only to a server whose certificate the given authority signed.
    void tls_trusts_only_the_given_authority_data()
    {
        QTest::addColumn<QString>("authority"); // "ours", "other", or "" for the system's
        QTest::addColumn<bool>("connects");
        QTest::newRow("the authority that signed the server's certificate") << "ours" << true;
        QTest::newRow("another authority") << "other" << false;
        QTest::newRow("the system's authorities") << "" << false;
    }
    void tls_trusts_only_the_given_authority()
    {
        QFETCH(QString, authority);
        QFETCH(bool, connects);
        // The first row to get here makes both authorities and the server. The server's
        // certificate comes from "ours", so "other" is a sound authority that merely did not sign
        // it.
        if (!tls_server_) {
            QString error;
            QVERIFY2(make_certificates(certificates_, "ours", &error) &&
                         make_certificates(certificates_, "other", &error),
                     qPrintable(error));
            PrivateServerOptions options;
            options.extra_arguments << "--ssl-ca=" + certificates_.filePath("ours-ca.pem")
                                    << "--ssl-cert=" + certificates_.filePath("ours-server.pem")
                                    << "--ssl-key=" + certificates_.filePath("ours-server.key");
            tls_server_ = std::make_unique<PrivateServer>(options);
        }
        QVERIFY2(tls_server_->ok(), qPrintable(tls_server_->error()));

        DbSettings settings = tls_server_->settings();
        settings.tls = true;
        // For the last row tls_ca is not set, which leaves the choice to the system's authorities.
        // They know nothing of one made a moment ago, so the connection must fail.
        if (!authority.isEmpty())
            settings.tls_ca = QFile::encodeName(certificates_.filePath(authority + "-ca.pem"));
        Connection c(settings);
        if (!connects) {
            QVERIFY_THROWS_EXCEPTION(DbError, c.open());
            return;
        }
        c.execute("INSERT INTO online VALUES (?, 'red', 'x');", {to_cp1251(u"Кожедуб"_s)});
        // The status variable is empty in an unencrypted session. The answer is a row of name and
        // value, hence the second column.
        const auto cipher = c.select("SHOW SESSION STATUS LIKE 'Ssl_cipher';");
        QVERIFY(!cipher.at(0).at(1).value_or("").isEmpty());
    }

    void a_restart_between_statements_loses_nothing()
    {
        PrivateServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        Connection c(server.settings());
        c.execute("INSERT INTO online VALUES ('before','red','x');");
        server.stop();
        QVERIFY(server.start());
        // The connection was made before the restart and is dead by now, but nothing has told the
        // client yet. The statement has to notice this, connect again and run, without an error
        // reaching the caller.
        c.execute("INSERT INTO online VALUES (?,'red','x');", {to_cp1251(u"после"_s)}); // no failure first
        QCOMPARE(names(c), "before;" + to_cp1251(u"после"_s) + ";");
    }

    void a_server_that_never_answers_is_given_up_data()
    {
        QTest::addColumn<bool>("connected_before");
        QTest::newRow("while connecting") << false;
        QTest::newRow("while running a statement") << true;
    }
    void a_server_that_never_answers_is_given_up()
    {
        QFETCH(bool, connected_before);
        PrivateServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        DbSettings settings = server.settings();
        // One second each, so the wait measured below is governed by these limits and not by
        // longer defaults.
        settings.connect_timeout_s = settings.read_timeout_s = settings.write_timeout_s = 1;
        Connection c(settings);
        if (connected_before)
            c.open();
        // Paused and not stopped: a stopped server refuses at once, while a paused one leaves the
        // client waiting, which is the case the timeouts are for.
        server.pause();
        QElapsedTimer waited;
        waited.start();
        QVERIFY_THROWS_EXCEPTION(DbError, c.execute("DELETE FROM online;"));
        // The client library may try a read up to three times: the margin is generous, but a
        // wait without a timeout would never end.
        QVERIFY2(waited.elapsed() < 15000, qPrintable(QString::number(waited.elapsed())));
        // The same object must recover after the timeout, with no call to open() from the caller.
        server.resume();
        c.execute("DELETE FROM online;"); // and works again once the server does
    }
};

QTEST_GUILESS_MAIN(TestConnection)
#include "test_connection.moc"
