#include "db/schema_check.h"

#include "db/pilot_totals.h"
#include "text/cp1251.h"

#include <mysqld_error.h>

#include <span>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

struct KeyDef {
    const char *name;
    const char *columns; // as information_schema lists them, comma-separated
    const char *definition;
};

struct ColumnDef {
    const char *name;
    const char *definition;
};

struct TableDef {
    const char *name;
    const char *create; // the body after "CREATE TABLE IF NOT EXISTS `db`.name"
    std::initializer_list<KeyDef> keys;
    // Columns added after the table's first version: an older table gets them, its rows
    // reading the default.
    std::initializer_list<ColumnDef> columns = {};
};

// The statistics page's keys on history (db/schema.sql says what each serves). A database made
// before them has `day` without time_in, which cannot tell the page's day from the server's.
#define HISTORY_DAY_KEY "KEY day (`date`, time_in, time_out, time_sum, name, aircraft)"
#define HISTORY_FLIGHTS_KEY "KEY flights (name, `date`, time_in, id, time_out, time_sum, aircraft)"
#define HISTORY_SIDES_KEY "KEY sides (name, side, run_id, time_out, time_sum)"
#define HISTORY_DAY_SIDES_KEY "KEY day_sides (`date`, time_in, side, time_out, time_sum)"
#define HISTORY_PAGE_KEYS HISTORY_DAY_KEY ", " HISTORY_FLIGHTS_KEY ", " HISTORY_SIDES_KEY ", " HISTORY_DAY_SIDES_KEY
#define HISTORY_SIDE "side TINYINT UNSIGNED NULL DEFAULT NULL"
#define HISTORY_RUN "run_id INT UNSIGNED NULL DEFAULT NULL"
#define HISTORY_RUNS_KEY "KEY runs (run_id)"

const KeyDef history_page_keys[] = {
    {"day", "date,time_in,time_out,time_sum,name,aircraft", HISTORY_DAY_KEY},
    {"flights", "name,date,time_in,id,time_out,time_sum,aircraft", HISTORY_FLIGHTS_KEY},
    {"sides", "name,side,run_id,time_out,time_sum", HISTORY_SIDES_KEY},
    {"day_sides", "date,time_in,side,time_out,time_sum", HISTORY_DAY_SIDES_KEY},
};

// The same tables as db/schema.sql; a key added there is added here too, so that an older
// database gets it at the next start.
const TableDef tables[] = {
    {"online",
     "(name VARCHAR(32) NOT NULL, coalition VARCHAR(16) NOT NULL, aircraft VARCHAR(10) NOT NULL, "
     "UNIQUE KEY name (name)) ENGINE=InnoDB DEFAULT CHARSET=cp1251 COLLATE=cp1251_bin",
     {{"name", "name", "UNIQUE KEY name (name)"}}},
    {"cur_mission", "(mission TEXT NOT NULL) ENGINE=InnoDB DEFAULT CHARSET=cp1251", {}},
    {"history",
     "(id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, `date` DATE NOT NULL, name VARCHAR(32) NOT NULL, "
     "aircraft VARCHAR(10) NOT NULL, time_in TIME NOT NULL, time_out TIME NOT NULL, time_sum TIME NOT "
     "NULL, " HISTORY_SIDE ", " HISTORY_RUN ", KEY name (name, time_out, time_sum, `date`, time_in), " HISTORY_PAGE_KEYS
     ", " HISTORY_RUNS_KEY ") ENGINE=InnoDB DEFAULT CHARSET=cp1251 COLLATE=cp1251_bin",
     {{"name", "name,time_out,time_sum,date,time_in", "KEY name (name, time_out, time_sum, `date`, time_in)"},
      {"runs", "run_id", HISTORY_RUNS_KEY}},
     {{"side", HISTORY_SIDE}, {"run_id", HISTORY_RUN}}},
    {"mission_runs",
     "(id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, mission VARCHAR(255) NOT NULL, loaded DATETIME NOT NULL, "
     "ended DATETIME NULL DEFAULT NULL, peak SMALLINT UNSIGNED NOT NULL DEFAULT 0, pilots INT UNSIGNED NOT NULL "
     "DEFAULT 0, flights INT UNSIGNED NOT NULL DEFAULT 0, seconds BIGINT UNSIGNED NOT NULL DEFAULT 0, "
     "UNIQUE KEY loaded (loaded), KEY ended (ended)) ENGINE=InnoDB DEFAULT CHARSET=cp1251 COLLATE=cp1251_bin",
     {{"loaded", "loaded", "UNIQUE KEY loaded (loaded)"}, {"ended", "ended", "KEY ended (ended)"}}},
    {"server_periods",
     "(connected DATETIME NOT NULL PRIMARY KEY, disconnected DATETIME NULL DEFAULT NULL) ENGINE=InnoDB",
     {}},
    {"pulse",
     "(minute DATETIME NOT NULL PRIMARY KEY, peak SMALLINT UNSIGNED NOT NULL, closing SMALLINT UNSIGNED NOT NULL) "
     "ENGINE=InnoDB",
     {}},
    {"pulse_hours",
     "(hour DATETIME NOT NULL PRIMARY KEY, peak SMALLINT UNSIGNED NOT NULL, closing SMALLINT UNSIGNED NOT NULL) "
     "ENGINE=InnoDB",
     {}},
    // After history, which fills it.
    {"pilot_totals", pilot_totals::table_body, {}},
};

QByteArray quoted_name(const Connection &connection) { return '`' + connection.settings().database + '`'; }

// The triggers that note, in pilot_changes, the pilots whose closed flights anyone but the
// mirror inserted, changed or deleted (the mirror sums its own): the body after
// "CREATE TRIGGER IF NOT EXISTS `db`.name ", as db/schema.sql has them. The test comes first and
// alone, so that the mirror's own writes run no statement in them.
struct TriggerDef {
    const char *name;
    const char *body;
};
#define NOTE_PILOT(who) "INSERT INTO pilot_changes VALUES (" who ".name, 1) ON DUPLICATE KEY UPDATE seen = seen + 1; "
const TriggerDef change_triggers[] = {
    {"history_noted_insert", "AFTER INSERT ON history FOR EACH ROW IF @skyvex_mirror IS NULL AND NEW.time_out <> "
                             "" OPEN_TIME_OUT " THEN " NOTE_PILOT("NEW") "END IF"},
    {"history_noted_update",
     "AFTER UPDATE ON history FOR EACH ROW IF @skyvex_mirror IS NULL AND (OLD.time_out <> " OPEN_TIME_OUT
     " OR NEW.time_out <> " OPEN_TIME_OUT ") THEN " NOTE_PILOT("OLD") NOTE_PILOT("NEW") "END IF"},
    {"history_noted_delete", "AFTER DELETE ON history FOR EACH ROW IF @skyvex_mirror IS NULL AND OLD.time_out <> "
                             "" OPEN_TIME_OUT " THEN " NOTE_PILOT("OLD") "END IF"},
};

QSet<QByteArray> columns_of(Connection &connection, const char *table)
{
    QSet<QByteArray> columns;
    for (const Row &row : connection.select("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                            "DATABASE() AND TABLE_NAME = ?",
                                            {table}))
        if (!row.empty() && row[0])
            columns.insert(row[0]->toLower());
    return columns;
}

// The columns an older table lacks, added before its keys, which may hold them.
void add_column_changes(const TableDef &table, const QSet<QByteArray> &columns, QByteArrayList &changes,
                        QByteArrayList &names)
{
    for (const ColumnDef &column : table.columns)
        if (!columns.contains(column.name)) {
            changes << QByteArray("ADD COLUMN ") + column.definition;
            names << column.name;
        }
}

// Key name -> its columns in order, for one table.
QHash<QByteArray, QByteArray> keys_of(Connection &connection, const char *table)
{
    QHash<QByteArray, QByteArray> keys;
    for (const Row &row : connection.select(
             "SELECT INDEX_NAME, GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) FROM information_schema.STATISTICS "
             "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? GROUP BY INDEX_NAME",
             {table}))
        if (row.size() == 2 && row[0] && row[1])
            keys.insert(row[0]->toLower(), row[1]->toLower());
    return keys;
}

// The changes that give `table` the keys it lacks or holds with other columns: a key made with
// other columns is dropped and made again.
void add_key_changes(std::span<const KeyDef> wanted, const QHash<QByteArray, QByteArray> &keys, QByteArrayList &changes,
                     QByteArrayList &names)
{
    for (const KeyDef &key : wanted) {
        const auto found = keys.find(key.name);
        if (found != keys.end() && *found == key.columns)
            continue;
        if (found != keys.end())
            changes << QByteArray("DROP KEY ") + key.name;
        changes << QByteArray("ADD ") + key.definition;
        names << key.name;
    }
}

// The page's keys an existing history lacks; nothing for the other tables.
std::span<const KeyDef> page_keys(const char *table)
{
    if (qstrcmp(table, "history") == 0)
        return history_page_keys;
    return {};
}

// Chooses only the wording of the log line; the statements left to run are listed whatever the
// code.
bool is_missing_right(unsigned code)
{
    switch (code) {
    case ER_TABLEACCESS_DENIED_ERROR:
    case ER_DBACCESS_DENIED_ERROR:
    case ER_ACCESS_DENIED_ERROR:
    case ER_SPECIFIC_ACCESS_DENIED_ERROR:
    case ER_COLUMNACCESS_DENIED_ERROR: return true;
    default: return false;
    }
}

// The end of a failed step's line: who may not run what is left, which follows it.
QString still_to_run(const Connection &connection, const DbError &error)
{
    if (!is_missing_right(error.code()))
        return u"; осталось выполнить:"_s;
    return u"; у пользователя "_s + from_cp1251(connection.settings().user) +
           u" нет прав, пусть администратор выполнит:"_s;
}

// The statements not run, one a line, as an administrator would paste them.
void add_statements(const QList<SchemaStep> &left, SchemaUpgrade &upgrade)
{
    for (const SchemaStep &step : left)
        upgrade.log << u"    "_s + from_cp1251(step.statement) + u';';
}

// The notes table first: a trigger whose table is missing would fail every write to history.
QList<SchemaStep> missing_change_notes(Connection &connection)
{
    const QByteArray database = quoted_name(connection);
    QList<SchemaStep> steps;
    if (connection
            .select("SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                    "TABLE_NAME = 'pilot_changes'")
            .empty())
        steps.append({u"создается таблица pilot_changes"_s,
                      "CREATE TABLE IF NOT EXISTS " + database + ".pilot_changes " + pilot_totals::changes_table_body});
    QSet<QByteArray> present;
    for (const Row &row : connection.select("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE "
                                            "TRIGGER_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = 'history'"))
        if (!row.empty() && row[0])
            present.insert(row[0]->toLower());
    for (const TriggerDef &trigger : change_triggers)
        if (!present.contains(trigger.name))
            steps.append({u"создается триггер "_s + QLatin1String(trigger.name),
                          "CREATE TRIGGER IF NOT EXISTS " + database + '.' + trigger.name + ' ' + trigger.body});
    return steps;
}

// Without the notes the totals still follow every flight the mirror writes; what others write
// reaches them by the worker's comparison of a slice of pilots at a time, or `qvt --recount`.
// So a missing right is said, not failed on.
void add_change_notes(Connection &connection, const QString &title, SchemaUpgrade &upgrade)
{
    QList<SchemaStep> steps;
    try {
        steps = missing_change_notes(connection);
    } catch (const DbError &error) {
        upgrade.log << title + u"учет изменений истории не проверен: "_s + error.message();
        return;
    }
    for (qsizetype i = 0; i < steps.size(); ++i) {
        upgrade.log << title + steps[i].what;
        try {
            connection.execute(steps[i].statement.toStdString());
        } catch (const DbError &error) {
            upgrade.log << title + u"не удалось: "_s + error.message() +
                               u"; изменения истории другими программами попадут в итоги пилотов при сверке "
                               u"по частям (до часа) или по qvt --recount"_s +
                               still_to_run(connection, error);
            add_statements(steps.sliced(i), upgrade);
            return;
        }
    }
}

} // namespace

QList<SchemaStep> missing_schema(Connection &connection)
{
    QSet<QByteArray> present;
    for (const Row &row : connection.select("SELECT TABLE_NAME FROM information_schema.TABLES "
                                            "WHERE TABLE_SCHEMA = DATABASE()"))
        if (!row.empty() && row[0])
            present.insert(row[0]->toLower());
    const QByteArray database = quoted_name(connection);
    QList<SchemaStep> steps;
    for (const TableDef &table : tables) {
        const QByteArray name = database + '.' + table.name;
        if (!present.contains(table.name)) {
            // A table filled from history reads it in this database, whoever's session runs it.
            const QByteArray create =
                QByteArray(table.create).replace(" FROM history ", " FROM " + database + ".history ");
            steps.append({u"создается таблица "_s + QLatin1String(table.name),
                          "CREATE TABLE IF NOT EXISTS " + name + ' ' + create});
            continue;
        }
        QByteArrayList changes, columns, keys;
        if (table.columns.size() > 0)
            add_column_changes(table, columns_of(connection, table.name), changes, columns);
        const QHash<QByteArray, QByteArray> present_keys = keys_of(connection, table.name);
        add_key_changes(table.keys, present_keys, changes, keys);
        add_key_changes(page_keys(table.name), present_keys, changes, keys);
        if (changes.isEmpty())
            continue;
        QString what = u"в таблицу "_s + QLatin1String(table.name) + u" добавляются "_s;
        if (!columns.isEmpty())
            what += u"столбцы "_s + QLatin1String(columns.join(", ")) + (keys.isEmpty() ? QString() : u" и "_s);
        if (!keys.isEmpty())
            what += u"ключи "_s + QLatin1String(keys.join(", "));
        steps.append(
            {what + u" (на большой таблице это займет время)"_s, "ALTER TABLE " + name + ' ' + changes.join(", ")});
    }
    return steps;
}

SchemaUpgrade bring_schema_up_to_date(DbSettings settings)
{
    settings.read_timeout_s = 3600; // building a key over millions of rows outlasts the usual bound
    SchemaUpgrade upgrade;
    Connection connection(std::move(settings));
    const QString title = u"Схема базы "_s + from_cp1251(connection.settings().database) + u": "_s;
    QList<SchemaStep> steps;
    try {
        connection.open();
        steps = missing_schema(connection);
    } catch (const DbError &error) {
        upgrade.log << title + u"не проверена: "_s + error.message();
        return upgrade;
    }
    for (qsizetype i = 0; i < steps.size(); ++i) {
        upgrade.log << title + steps[i].what;
        try {
            connection.execute(steps[i].statement.toStdString());
        } catch (const DbError &error) {
            upgrade.failed = error.message();
            upgrade.log << title + u"не удалось: "_s + error.message() + still_to_run(connection, error);
            add_statements(steps.sliced(i), upgrade);
            return upgrade;
        }
    }
    add_change_notes(connection, title, upgrade);
    if (!steps.isEmpty())
        upgrade.log << title + u"готово"_s;
    upgrade.current = true;
    return upgrade;
}

} // namespace qvt
