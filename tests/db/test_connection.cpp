// The database connection against real MariaDB servers: values reach SQL literally and in
// Windows-1251, a connection is made late or again when the server comes (back), and a server
// that never answers gives up instead of freezing the program.
#include "db/connection.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

class TestConnection : public QObject {
    Q_OBJECT
    static QByteArray names(Connection &c)
    {
        QByteArray out;
        for (const Row &row : c.select("SELECT name FROM online ORDER BY name"))
            out += row[0].value_or("NULL") + ";";
        return out;
    }

private slots:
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
        QTest::newRow("nul byte") << QByteArray("a\0b", 3);
        QTest::newRow("cyrillic") << ru("Покрышкин");
        QTest::newRow("every cp1251 letter") << ru("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя").left(32);
    }
    void values_arrive_literally()
    {
        QFETCH(QByteArray, value);
        Connection c(shared_db_settings());
        c.execute("INSERT INTO online VALUES (?, ?, ?);", {value, "red", "?"});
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
        QVERIFY(!c.is_open());
        c.execute("INSERT INTO online VALUES (?, 'red', 'Yak-9');", {ru("Кожедуб")});
        QVERIFY(c.is_open());
        const auto charset = c.select("SELECT @@character_set_client, @@character_set_results;");
        QCOMPARE(*charset[0][0], QByteArray("cp1251"));
        QCOMPARE(*charset[0][1], QByteArray("cp1251"));
        // Read back in UTF-8 by the server's own conversion: proof the bytes were taken as cp1251.
        const auto utf8 = c.select("SELECT HEX(CONVERT(name USING utf8mb4)) FROM online;");
        QCOMPARE(QByteArray::fromHex(*utf8[0][0]), QString::fromUtf8("Кожедуб").toUtf8());
    }

    void failures_carry_number_and_text_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<unsigned>("code");
        QTest::addColumn<QString>("prefix");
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

    void a_refused_connection_is_reported()
    {
        DbSettings nowhere = shared_db_settings();
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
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
        QVERIFY_THROWS_EXCEPTION(DbError, c.execute("DELETE FROM online;"));
    }

    void affected_rows_tell_what_a_statement_did()
    {
        Connection c(shared_db_settings());
        c.execute("INSERT INTO online VALUES ('a','red','x'),('b','red','x');");
        c.execute("DELETE FROM online WHERE name = ?;", {"a"});
        QCOMPARE(c.affected_rows(), 1u);
        c.execute("DELETE FROM online WHERE name = ?;", {"a"});
        QCOMPARE(c.affected_rows(), 0u);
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
        PrivateServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        Connection c(server.settings());
        c.execute("INSERT INTO online VALUES ('before','red','x');");
        crash ? server.kill() : server.stop();
        QVERIFY_THROWS_EXCEPTION(DbError, c.execute("INSERT INTO online VALUES ('lost','red','x');"));
        QVERIFY(!c.is_open());
        QVERIFY(server.start());
        c.execute("INSERT INTO online VALUES (?,'red','x');", {ru("после")});
        QCOMPARE(names(c), "before;" + ru("после") + ";");
    }

    // A server that keeps its own character set whatever the handshake asks, here Shift-JIS,
    // where 0x84 0x5C is one character: the quote of "„'" (0x84 0x27) escaped for cp1251 as
    // 0x84 0x5C 0x27 would end the string there, and the rest of the value would be SQL.
    void a_server_that_ignores_the_handshake_still_talks_cp1251_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("left"); // the names in online afterwards

        QTest::newRow("pilot leaves") << QByteArray("DELETE FROM online WHERE name=?;")
                                      << QByteArray("\x84' OR 1=1#") << QByteArray("a;b;");
        const QByteArray join = "\x84',0,0),(0x6576696C,0,0)#"; // 0x6576696C: 'evil'
        QTest::newRow("pilot joins") << QByteArray("INSERT INTO online VALUES (?, 'red', 'x');") << join
                                     << "a;b;" + join + ";";
    }
    void a_server_that_ignores_the_handshake_still_talks_cp1251()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, left);
        PrivateServerOptions options;
        options.extra_arguments << "--skip-character-set-client-handshake" << "--character-set-server=sjis";
        PrivateServer server(options);
        QVERIFY2(server.ok(), qPrintable(server.error()));
        Connection c(server.settings());
        c.execute("INSERT INTO online VALUES ('a','red','x'),('b','red','x');");
        server.stop();
        QVERIFY(server.start());

        c.execute(sql.toStdString(), {value});
        QCOMPARE(names(c), left);

        c.execute("INSERT INTO online VALUES (?, 'red', 'x');", {ru("Покрышкин")});
        const auto utf8 = c.select("SELECT HEX(CONVERT(name USING utf8mb4)) FROM online WHERE name=?;",
                                   {ru("Покрышкин")});
        QCOMPARE(utf8.size(), size_t(1));
        QCOMPARE(QByteArray::fromHex(*utf8[0][0]), QString::fromUtf8("Покрышкин").toUtf8());
    }

    // Should the session leave cp1251 all the same, values are not sent in it.
    void values_are_not_sent_in_another_character_set()
    {
        Connection c(shared_db_settings());
        c.execute("INSERT INTO online VALUES ('a','red','x');");
        c.execute("SET NAMES sjis");
        try {
            c.execute("DELETE FROM online WHERE name=?;", {"\x84' OR 1=1#"});
            QFAIL("the statement was sent");
        } catch (const DbError &error) {
            QCOMPARE(error.code(), 2019u);
            QVERIFY2(QString::fromUtf8(error.what()).contains("sjis"), error.what());
        }
        QCOMPARE(names(c), QByteArray("a;"));
        const auto charset = c.select("SELECT @@character_set_client;");
        QCOMPARE(*charset[0][0], QByteArray("cp1251"));
    }

    void a_restart_between_statements_loses_nothing()
    {
        PrivateServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        Connection c(server.settings());
        c.execute("INSERT INTO online VALUES ('before','red','x');");
        server.stop();
        QVERIFY(server.start());
        c.execute("INSERT INTO online VALUES (?,'red','x');", {ru("после")}); // no failure first
        QCOMPARE(names(c), "before;" + ru("после") + ";");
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
        settings.connect_timeout_s = settings.read_timeout_s = settings.write_timeout_s = 1;
        Connection c(settings);
        if (connected_before)
            c.open();
        server.pause();
        QVERIFY_THROWS_EXCEPTION(DbError, c.execute("DELETE FROM online;"));
        server.resume();
        c.execute("DELETE FROM online;"); // and works again once the server does
    }
};

QTEST_MAIN(TestConnection)
#include "test_connection.moc"
