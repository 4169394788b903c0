// Each pilot's totals against a real MariaDB when someone else writes history: rows inserted,
// changed and deleted behind the program's back reach pilot_totals through the database
// worker's check, with no restart, and a pilot's page (his totals beside his flights, as the
// page reads them) agrees with itself before and after. `qvt --recount`'s count of the pilots
// it changed.
#include "db/db_worker.h"
#include "db/pilot_totals.h"
#include "db/schema_check.h"
#include "db/worker_reports.h"
#include "tests/support/test_db.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QtTest>

using namespace qvt;

namespace {

// What a pilot's page shows of him: his totals, and the same figures summed from the flights
// it lists.
constexpr char kept_sql[] =
    "SELECT CONCAT_WS('|', flights, seconds, first_seen, last_seen) FROM pilot_totals WHERE name = ?";
constexpr char listed_sql[] =
    "SELECT CONCAT_WS('|', COUNT(*), SUM(GREATEST(TIME_TO_SEC(time_sum), 0)), MIN(TIMESTAMP(`date`, time_in)), "
    "MAX(TIMESTAMP(`date`, time_in) + INTERVAL GREATEST(TIME_TO_SEC(time_sum), 0) SECOND)) FROM history "
    "WHERE name = ? AND time_out <> '00:00:00' HAVING COUNT(*) > 0";

} // namespace

class TestPilotTotals : public QObject {
    Q_OBJECT

    std::unique_ptr<Connection> other; // someone else's session: an administrator, an import

    QByteArray cell(const char *sql, const QByteArray &name)
    {
        const std::vector<Row> rows = other->select(sql, {name});
        return rows.empty() || rows[0].empty() ? QByteArray("none") : rows[0][0].value_or("NULL");
    }
    QByteArray page(const QByteArray &name) { return cell(kept_sql, name); }
    // A page agrees with itself when its totals are what its flights sum to.
    bool page_agrees(const QByteArray &name) { return cell(kept_sql, name) == cell(listed_sql, name); }

private slots:
    void initTestCase() { QVERIFY(bring_schema_up_to_date(shared_db_settings()).current); }
    void init()
    {
        other = emptied_shared_db();
        // Sokol flew twice and Orel once, as the program recorded and summed them.
        other->execute("INSERT INTO history (id, `date`, name, aircraft, time_in, time_out, time_sum) VALUES "
                       "(0, '2026-12-14', 'Sokol', 'Yak-9', '10:00:00', '10:10:00', '00:10:00'), "
                       "(0, '2026-12-15', 'Sokol', 'La-5', '10:00:00', '10:05:00', '00:05:00'), "
                       "(0, '2026-12-15', 'Orel', 'I-16', '11:00:00', '11:03:00', '00:03:00'), "
                       "(0, '2026-12-15', 'Orel', 'I-16', '12:00:00', '00:00:00', '00:00:00');");
        other->execute(pilot_totals::recount_all_sql);
        other->execute("DELETE FROM pilot_changes;");
    }

    void changes_behind_the_programs_back_reach_the_totals_data()
    {
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<QByteArray>("pilot");
        QTest::addColumn<QByteArray>("shown"); // his page's totals once the change is counted
        QTest::newRow("a flight inserted")
            << QByteArray("INSERT INTO history (id, `date`, name, aircraft, time_in, time_out, time_sum) VALUES (0, "
                          "'2026-12-01', 'Sokol', 'Bf-109', '09:00:00', '09:30:00', "
                          "'00:30:00')")
            << QByteArray("Sokol") << QByteArray("3|2700|2026-12-01 09:00:00|2026-12-15 10:05:00");
        QTest::newRow("a new pilot's flight imported")
            << QByteArray("INSERT INTO history (id, `date`, name, aircraft, time_in, time_out, time_sum) VALUES (0, "
                          "'2025-06-01', 'Berkut', 'Yak-3', '20:00:00', '21:00:00', "
                          "'01:00:00')")
            << QByteArray("Berkut") << QByteArray("1|3600|2025-06-01 20:00:00|2025-06-01 21:00:00");
        QTest::newRow("a flight's length changed")
            << QByteArray("UPDATE history SET time_out = '10:20:00', time_sum = '00:20:00' WHERE name = 'Sokol' AND "
                          "`date` = '2026-12-14'")
            << QByteArray("Sokol") << QByteArray("2|1500|2026-12-14 10:00:00|2026-12-15 10:05:00");
        QTest::newRow("a flight deleted")
            << QByteArray("DELETE FROM history WHERE name = 'Sokol' AND `date` = '2026-12-15'") << QByteArray("Sokol")
            << QByteArray("1|600|2026-12-14 10:00:00|2026-12-14 10:10:00");
        QTest::newRow("a cheater's every flight deleted")
            << QByteArray("DELETE FROM history WHERE name = 'Sokol'") << QByteArray("Sokol") << QByteArray("none");
        QTest::newRow("an open flight closed by hand")
            << QByteArray("UPDATE history SET time_out = '12:30:00', time_sum = '00:30:00' WHERE name = 'Orel' AND "
                          "time_out = '00:00:00'")
            << QByteArray("Orel") << QByteArray("2|1980|2026-12-15 11:00:00|2026-12-15 12:30:00");
        QTest::newRow("a flight given to another pilot")
            << QByteArray("UPDATE history SET name = 'Orel' WHERE name = 'Sokol' AND `date` = '2026-12-14'")
            << QByteArray("Orel") << QByteArray("2|780|2026-12-14 10:00:00|2026-12-15 11:03:00");
    }
    void changes_behind_the_programs_back_reach_the_totals()
    {
        QFETCH(QByteArray, change);
        QFETCH(QByteArray, pilot);
        QFETCH(QByteArray, shown);
        QVERIFY(page_agrees("Sokol") && page_agrees("Orel"));
        const QByteArray sokol_before = page("Sokol");

        Connection connection(shared_db_settings());
        WorkerReports reports(nullptr);
        DbWorker::Options options;
        options.totals_check = std::chrono::milliseconds(100);
        options.totals_audit_pilots = 0; // the triggers' notes alone
        DbWorker worker(connection, reports, options);
        worker.start();
        other->execute(change.toStdString());
        QTRY_COMPARE_WITH_TIMEOUT(page(pilot), shown, 20000);
        for (const QByteArray &name : {QByteArray("Sokol"), QByteArray("Orel"), QByteArray("Berkut")})
            QVERIFY2(page_agrees(name), name.constData());
        if (pilot != "Sokol" && !change.contains("'Sokol'"))
            QCOMPARE(page("Sokol"), sokol_before);
        QTRY_VERIFY_WITH_TIMEOUT(table_rows(*other, "SELECT * FROM pilot_changes").isEmpty(), 20000);
    }

    // Without the triggers (an account that could not add them), the check still finds what
    // others changed, by comparing a slice of pilots at a time with their flights; so it finds
    // a change the triggers did not see.
    void without_the_triggers_changes_are_found_by_comparing()
    {
        for (const char *trigger : {"history_noted_insert", "history_noted_update", "history_noted_delete"})
            other->execute(std::string("DROP TRIGGER ") + trigger + ";");
        const auto restore = qScopeGuard([] { bring_schema_up_to_date(shared_db_settings()); });
        other->execute("INSERT INTO history (id, `date`, name, aircraft, time_in, time_out, time_sum) VALUES (0, "
                       "'2025-06-01', 'Berkut', 'Yak-3', '20:00:00', '21:00:00', "
                       "'01:00:00'), (0, '2026-12-16', 'Orel', 'I-16', '09:00:00', '09:10:00', '00:10:00');");
        other->execute("DELETE FROM history WHERE name = 'Sokol' AND `date` = '2026-12-15';");
        other->execute("INSERT INTO pilot_totals VALUES ('Ghost', 1, 60, '2026-01-01 00:00:00', "
                       "'2026-01-01 00:00:00', '2026-01-01 00:01:00');");
        QCOMPARE(table_rows(*other, "SELECT * FROM pilot_changes"), QList<QByteArray>{});

        Connection connection(shared_db_settings());
        WorkerReports reports(nullptr);
        DbWorker::Options options;
        options.totals_check = std::chrono::milliseconds(50);
        options.totals_audit_pilots = 1; // the slices move from pilot to pilot
        DbWorker worker(connection, reports, options);
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(page("Berkut"), QByteArray("1|3600|2025-06-01 20:00:00|2025-06-01 21:00:00"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(page("Orel"), QByteArray("2|780|2026-12-15 11:00:00|2026-12-16 09:10:00"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(page("Sokol"), QByteArray("1|600|2026-12-14 10:00:00|2026-12-14 10:10:00"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(page("Ghost"), QByteArray("none"), 20000);
    }

    // The program's own writes leave no notes: it sums its own closes as it writes them.
    void the_programs_own_writes_are_not_noted()
    {
        Connection connection(shared_db_settings());
        WorkerReports reports(nullptr);
        DbWorker worker(connection, reports, {});
        worker.start();
        const auto event = [](MirrorEvent::Kind kind, qint64 at_ms) {
            MirrorEvent made;
            made.kind = kind;
            made.at_ms = at_ms;
            made.history = true;
            made.pilot.name.assign("Sokol");
            made.pilot.aircraft.assign("Yak-9");
            return made;
        };
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        worker.post(event(MirrorEvent::Kind::Join, now - 600'000));
        worker.post(event(MirrorEvent::Kind::Leave, now - 300'000));
        worker.post(event(MirrorEvent::Kind::Join, now - 200'000));
        worker.post(event(MirrorEvent::Kind::Leave, now - 190'000)); // pruned
        QVERIFY(worker.flush(std::chrono::seconds(20)));
        QCOMPARE(table_rows(*other, "SELECT flights FROM pilot_totals WHERE name = 'Sokol'"), QList<QByteArray>{"3"});
        QVERIFY(page_agrees("Sokol"));
        QCOMPARE(table_rows(*other, "SELECT * FROM pilot_changes"), QList<QByteArray>{});
    }

    // `qvt --recount` says how many pilots' rows it changed, and a second run finds none.
    void recounting_everything_counts_the_pilots_it_changed()
    {
        Connection connection(shared_db_settings());
        QCOMPARE(pilot_totals::recount_everything(connection), 0);
        other->execute("DELETE FROM pilot_totals WHERE name = 'Orel';");             // missing
        other->execute("UPDATE pilot_totals SET seconds = 1 WHERE name = 'Sokol';"); // wrong
        other->execute("INSERT INTO pilot_totals VALUES ('Ghost', 1, 60, '2026-01-01 00:00:00', "
                       "'2026-01-01 00:00:00', '2026-01-01 00:01:00');"); // no flight at all
        QCOMPARE(pilot_totals::recount_everything(connection), 3);
        for (const QByteArray &name : {QByteArray("Sokol"), QByteArray("Orel"), QByteArray("Ghost")})
            QVERIFY2(page_agrees(name), name.constData());
        QCOMPARE(pilot_totals::recount_everything(connection), 0);
    }
};

QTEST_GUILESS_MAIN(TestPilotTotals)
#include "test_pilot_totals.moc"
