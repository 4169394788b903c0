// The tables and keys the program needs, brought up to date at start-up: an empty database,
// one made with the previous schema (its rows kept), a current one left alone, and an account
// without the right, which gets the exact statements to have run.
#include "db/schema_check.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"

#include <QtTest>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

// The tests drop and remake this database, so it must name one that holds nothing else. The same
// name is spelled out in the query of keys(), the GRANT and the expected log lines and statements;
// a rename has to reach them all.
constexpr char scratch[] = "skyvex_schema_test";

// The previous schema: history keyed by name alone, without the day key.
constexpr char previous_history[] =
    "CREATE TABLE history (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, `date` DATE NOT NULL, "
    "name VARCHAR(32) NOT NULL, aircraft VARCHAR(10) NOT NULL, time_in TIME NOT NULL, time_out TIME NOT NULL, "
    "time_sum TIME NOT NULL, KEY name (name)) ENGINE=InnoDB DEFAULT CHARSET=cp1251 COLLATE=cp1251_bin";
// The one before the page's keys: `day` without the flights' start, no `flights`.
constexpr char before_page_keys[] =
    "CREATE TABLE history (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, `date` DATE NOT NULL, "
    "name VARCHAR(32) NOT NULL, aircraft VARCHAR(10) NOT NULL, time_in TIME NOT NULL, time_out TIME NOT NULL, "
    "time_sum TIME NOT NULL, KEY name (name, time_out, time_sum, `date`, time_in), "
    "KEY day (`date`, time_out, time_sum)) ENGINE=InnoDB DEFAULT CHARSET=cp1251 COLLATE=cp1251_bin";

// Same server and account as the shared settings, with another database. A Connection made from
// these comes after make_scratch() has created that database.
DbSettings scratch_settings()
{
    DbSettings settings = shared_db_settings();
    settings.database = scratch;
    return settings;
}

// "table.key:columns" for every key of the scratch database, sorted.
QList<QByteArray> keys(Connection &root)
{
    // SEQ_IN_INDEX keeps the columns in key order, so a key with the right columns in the wrong
    // order still differs. The database is named in the query because `root` is connected to the
    // shared one.
    return table_rows(root, "SELECT CONCAT(TABLE_NAME, '.', INDEX_NAME, ':', GROUP_CONCAT(COLUMN_NAME ORDER BY "
                            "SEQ_IN_INDEX)) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                            "'skyvex_schema_test' GROUP BY TABLE_NAME, INDEX_NAME ORDER BY 1");
}

// The one end state for every starting point, compared as a whole: a key left over, missing or
// with other columns fails. The order is that of the query's ORDER BY, which ignores case, hence
// PRIMARY between name and runs. cur_mission has no key and so no entry.
const QList<QByteArray> current_keys = {"history.day:date,time_in,time_out,time_sum,name,aircraft",
                                        "history.day_sides:date,time_in,side,time_out,time_sum",
                                        "history.flights:name,date,time_in,id,time_out,time_sum,aircraft",
                                        "history.name:name,time_out,time_sum,date,time_in",
                                        "history.PRIMARY:id",
                                        "history.runs:run_id",
                                        "history.sides:name,side,run_id,time_out,time_sum",
                                        "mission_runs.ended:ended",
                                        "mission_runs.loaded:loaded",
                                        "mission_runs.PRIMARY:id",
                                        "online.name:name",
                                        "pilot_changes.PRIMARY:name",
                                        "pilot_totals.by_flights:flights,name",
                                        "pilot_totals.by_last:last_seen,name",
                                        "pilot_totals.by_time:seconds,name",
                                        "pilot_totals.PRIMARY:name",
                                        "pulse.PRIMARY:minute",
                                        "pulse_hours.PRIMARY:hour",
                                        "server_periods.PRIMARY:connected"};

} // namespace

// Every test starts from make_scratch(), runs the upgrade on the scratch database and looks at the
// outcome. `root` stays connected to the shared database, so it can drop and create the scratch
// one and run statements that name their database in full.
class TestSchemaCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<Connection> root;

    // Leaves the scratch database as `kind` says. "empty" has no tables at all; "previous" and
    // "before page keys" differ only in their history table; any other word gives the current
    // schema, since it falls through to the upgrade itself.
    void make_scratch(const QByteArray &kind)
    {
        // The database outlives a test, so each start clears what the one before it left.
        root->execute(std::string("DROP DATABASE IF EXISTS ") + scratch);
        root->execute(std::string("CREATE DATABASE ") + scratch + " CHARACTER SET cp1251");
        if (kind == "empty")
            return;
        // Opened only now, as the database it connects to did not exist before.
        Connection made(scratch_settings());
        made.execute("CREATE TABLE online (name VARCHAR(32) NOT NULL, coalition VARCHAR(16) NOT NULL, aircraft "
                     "VARCHAR(10) NOT NULL, UNIQUE KEY name (name)) ENGINE=InnoDB DEFAULT CHARSET=cp1251");
        made.execute("CREATE TABLE cur_mission (mission TEXT NOT NULL) ENGINE=InnoDB DEFAULT CHARSET=cp1251");
        if (kind == "previous")
            made.execute(previous_history);
        else if (kind == "before page keys")
            made.execute(before_page_keys);
        else
            bring_schema_up_to_date(scratch_settings());
        // Inserted last on purpose: for "current" the totals table is already there and empty, so
        // this flight shows up in the totals only if a later run recounts them. For the older
        // kinds it is the row the upgrade has to keep and sum.
        made.execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) VALUES "
                     "('2026-01-02', 'Ivan', 'La-7', '10:00:00', '10:30:00', '00:30:00')");
    }

private slots:
    // Qt Test calls this before every test and every data row, so no session state passes from one
    // to the next.
    void init() { root = std::make_unique<Connection>(shared_db_settings()); }
    void cleanupTestCase()
    {
        Connection(shared_db_settings()).execute(std::string("DROP DATABASE IF EXISTS ") + scratch);
    }

    void the_schema_is_brought_up_to_date_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QStringList>("log"); // after "Схема базы skyvex_schema_test: "
        // What every database without the totals gets once its history is as it should be.
        const QStringList made_after_history{u"создается таблица mission_runs"_s,
                                             u"создается таблица server_periods"_s,
                                             u"создается таблица pulse"_s,
                                             u"создается таблица pulse_hours"_s,
                                             u"создается таблица pilot_totals"_s,
                                             u"создается таблица pilot_changes"_s,
                                             u"создается триггер history_noted_insert"_s,
                                             u"создается триггер history_noted_update"_s,
                                             u"создается триггер history_noted_delete"_s,
                                             u"готово"_s};
        // A history table made from nothing comes with its columns and keys, so no line about
        // adding them is expected.
        QTest::newRow("empty database") << QByteArray("empty")
                                        << QStringList{u"создается таблица online"_s,
                                                       u"создается таблица cur_mission"_s,
                                                       u"создается таблица history"_s} +
                                               made_after_history;
        // `name` is listed although a key of that name exists: it covers the name alone, and a key
        // counts as present only with the right columns.
        QTest::newRow("previous schema") << QByteArray("previous")
                                         << QStringList{u"в таблицу history добавляются столбцы side, run_id и ключи "
                                                        u"name, runs, day, flights, sides, "
                                                        "day_sides (на большой таблице это займет время)"_s} +
                                                made_after_history;
        // Here `name` already has its final columns and is left out, while `day` is listed because
        // its old form lacks time_in, name and aircraft.
        QTest::newRow("before the page's keys") << QByteArray("before page keys")
                                                << QStringList{u"в таблицу history добавляются столбцы side, run_id и "
                                                               u"ключи runs, day, flights, sides, day_sides "
                                                               "(на большой таблице это займет время)"_s} +
                                                       made_after_history;
        // Nothing to do means an empty log, without even the closing line.
        QTest::newRow("current schema") << QByteArray("current") << QStringList{};
    }
    void the_schema_is_brought_up_to_date()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QStringList, log);
        make_scratch(kind);
        const SchemaUpgrade upgrade = bring_schema_up_to_date(scratch_settings());
        // The prefix is added to each line here, so the rows above hold only what differs.
        // "current" has no lines and the expected log stays empty.
        QStringList expected;
        for (const QString &line : log)
            expected << u"Схема базы skyvex_schema_test: "_s + line;
        QCOMPARE(upgrade.log, expected);
        QVERIFY(upgrade.current);
        QCOMPARE(keys(*root), current_keys);
        Connection check(scratch_settings());
        QVERIFY(missing_schema(check).isEmpty());
        // No row is lost, and the program's statements run on what was made.
        check.execute("INSERT INTO online VALUES ('Petr', 'red', 'Yak-9')");
        // Neither INSERT names its columns, so both also require the tables to have exactly three
        // columns and one.
        check.execute("INSERT INTO cur_mission VALUES ('m')");
        // An older flight's side and mission run are not known, never a code of their own.
        QCOMPARE(table_rows(check, "SELECT name, time_sum, side IS NULL, run_id IS NULL FROM history"),
                 kind == "empty" ? QList<QByteArray>{} : QList<QByteArray>{"Ivan|00:30:00|1|1"});
        // The totals are made from the history there was; a current schema's are left alone.
        QCOMPARE(table_rows(check, "SELECT name, flights, seconds FROM pilot_totals"),
                 kind == "previous" || kind == "before page keys" ? QList<QByteArray>{"Ivan|1|1800"}
                                                                  : QList<QByteArray>{});
        // A second start finds nothing to do.
        QCOMPARE(bring_schema_up_to_date(scratch_settings()).log, QStringList{});
    }

    // An account that may only read and write rows changes nothing and gets, in the log, the
    // statements an administrator can paste as they are.
    void without_the_right_the_statements_are_logged()
    {
        // This kind needs both an ALTER of an existing table and new tables, so both sorts of
        // statement get logged.
        make_scratch("previous");
        // An account is a user together with a host, and the server picks it by where the
        // connection comes from. With all three, the login works over a socket, loopback or the
        // network.
        for (const char *host : {"localhost", "127.0.0.1", "%"}) {
            const std::string user = std::string("'qvt_rows'@'") + host + "'";
            // Accounts belong to the server, not to the scratch database. Those left by a run that
            // stopped at a failed check would make CREATE USER fail.
            root->execute("DROP USER IF EXISTS " + user);
            root->execute("CREATE USER " + user + " IDENTIFIED BY 'rows'");
            root->execute("GRANT SELECT, INSERT, UPDATE, DELETE ON skyvex_schema_test.* TO " + user);
        }
        DbSettings limited = scratch_settings();
        limited.user = "qvt_rows";
        limited.password = "rows";
        const SchemaUpgrade upgrade = bring_schema_up_to_date(limited);
        QVERIFY(!upgrade.current);
        // Two leading lines and six statements: the ALTER at 2, then the tables from mission_runs
        // at 3 to pilot_totals at 7. pilot_changes and the triggers are not asked for yet.
        QCOMPARE(upgrade.log.size(), 8);
        QVERIFY2(upgrade.log[1].contains(u"у пользователя qvt_rows нет прав, пусть администратор выполнит:"_s),
                 qPrintable(upgrade.log[1]));
        const QString statement = upgrade.log[2].trimmed();
        // Compared in full because it is meant to be pasted. The table carries its database name,
        // so it runs from any session, and the old `name` key is dropped before its successor
        // takes the same name.
        QCOMPARE(statement,
                 QString::fromLatin1("ALTER TABLE `skyvex_schema_test`.history ADD COLUMN side TINYINT UNSIGNED "
                                     "NULL DEFAULT NULL, ADD COLUMN run_id INT UNSIGNED NULL DEFAULT NULL, DROP "
                                     "KEY name, ADD KEY name (name, time_out, time_sum, `date`, time_in), ADD KEY "
                                     "runs (run_id), ADD KEY day (`date`, time_in, "
                                     "time_out, time_sum, name, aircraft), ADD KEY flights (name, `date`, "
                                     "time_in, id, time_out, time_sum, aircraft), ADD KEY sides (name, side, "
                                     "run_id, time_out, time_sum), ADD KEY day_sides (`date`, time_in, side, "
                                     "time_out, time_sum);"));
        QVERIFY(
            upgrade.log[3].trimmed().startsWith(u"CREATE TABLE IF NOT EXISTS `skyvex_schema_test`.mission_runs ("_s));
        QVERIFY(
            upgrade.log[7].trimmed().startsWith(u"CREATE TABLE IF NOT EXISTS `skyvex_schema_test`.pilot_totals ("_s));
        // The list is searched for a whole entry, so this matches only the old one-column key; the
        // new one would read "history.name:name,time_out,..." instead.
        QVERIFY(keys(*root).contains("history.name:name")); // nothing changed

        // The first two lines are text, not SQL. Trimming comes before chopping so that the
        // character cut off is the closing semicolon.
        for (const QString &line : upgrade.log.mid(2)) // as the administrator would
            root->execute(to_cp1251(line.trimmed().chopped(1)).toStdString());
        // The notes of other writers' changes are the account's to add too; without them the
        // schema still serves, and the log says what the totals then miss.
        const SchemaUpgrade without_notes = bring_schema_up_to_date(limited);
        // `current` is true although the log is not empty: it tells whether the program can run,
        // not whether everything was done.
        QVERIFY(without_notes.current);
        // Again two leading lines, then four statements: the pilot_changes table and the three
        // triggers.
        QCOMPARE(without_notes.log.size(), 6);
        QVERIFY2(without_notes.log[1].contains(u"или по qvt --recount; у пользователя qvt_rows нет прав"_s),
                 qPrintable(without_notes.log[1]));
        for (const QString &line : without_notes.log.mid(2))
            root->execute(to_cp1251(line.trimmed().chopped(1)).toStdString());
        QCOMPARE(keys(*root), current_keys);
        // Asked as the limited account, which still may not alter anything: once all is in place,
        // a start without those rights is as quiet as any other.
        QCOMPARE(bring_schema_up_to_date(limited).log, QStringList{});
        for (const char *host : {"localhost", "127.0.0.1", "%"})
            root->execute(std::string("DROP USER 'qvt_rows'@'") + host + "'");
    }
};

// Runs without a GUI, so no display is needed. The .moc include below is required because the
// Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestSchemaCheck)
#include "test_schema_check.moc"
