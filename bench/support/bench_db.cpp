/*
 * Prepares and observes the database server for benchmarks, and replays recorded statements
 * through the bare client library for comparison. A recording begins with start_general_log(),
 * which keeps the path that stop_general_log() reads back, so the calls go in that order. The
 * texts returned for a connection can pass through one_commit_each(), which cuts and filters them,
 * and then to PlainClient::run(). ProgramFolder supplies the settings and paths for starting the
 * program itself, and window_started() tells whether that start succeeded.
 */
#include "bench/support/bench_db.h"
#include "tests/support/station_probe.h"

#include "bench/support/bench_support.h"
#include "tests/support/window_probe.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>
#include <mysql.h>
#include <stdexcept>
#include <string>

using namespace qvt;

BenchAdmin::BenchAdmin(const DbSettings &settings) : db_(settings) { db_.open(); }

void BenchAdmin::reset_tables()
{
    // TRUNCATE also restarts AUTO_INCREMENT counters, which DELETE would not. fingerprint() hashes
    // the ids in history, so runs compare only from the same start.
    for (const char *table :
         {"online", "cur_mission", "history", "mission_runs", "server_periods", "pulse", "pulse_hours"})
        db_.execute(std::string("TRUNCATE TABLE ") + table + ";");
}

std::int64_t BenchAdmin::questions()
{
    return db_.select("SHOW GLOBAL STATUS LIKE 'Questions';").at(0).at(1).value_or("0").toLongLong();
}

std::int64_t BenchAdmin::question_overhead()
{
    // The second reading includes one SHOW more than the first: 500 and then 501 give 1. A
    // statement from another client in between would be counted too.
    const auto a = questions();
    return questions() - a;
}

std::int64_t BenchAdmin::data_statements()
{
    std::int64_t sum = 0;
    for (const Row &row : db_.select("SHOW GLOBAL STATUS WHERE Variable_name IN ('Com_select', 'Com_insert', "
                                     "'Com_insert_select', 'Com_update', 'Com_delete');"))
        sum += row.at(1).value_or("0").toLongLong();
    return sum;
}

QByteArray BenchAdmin::fingerprint()
{
    // A mark after each cell and row keeps different splits apart: "ab", "c" becomes ab|c| while
    // "a", "bc" becomes a|bc|. Row order changes the hash, hence the ORDER BY clauses.
    QByteArray all;
    for (const char *sql :
         {"SELECT name, coalition, aircraft FROM online ORDER BY name;", "SELECT mission FROM cur_mission;",
          // Not the mission runs: they are known by the second they were loaded, and the mix
          // loads several a second, so how many share one depends on the pace.
          "SELECT id, name, aircraft, time_out = '00:00:00', side FROM history ORDER BY id;"})
        for (const Row &row : db_.select(sql)) {
            for (const auto &cell : row)
                all += cell.value_or("NULL") + '|';
            all += '\n';
        }
    return QCryptographicHash::hash(all, QCryptographicHash::Sha1).toHex().left(12);
}

void BenchAdmin::start_general_log(const QString &file)
{
    log_file_ = file;
    // The server appends to an existing log file, so an older recording left here would be read
    // back with the new one.
    QFile::remove(file);
    // Logging stays off while its destination and file change and goes on last, so the recording
    // starts in the new file.
    db_.execute("SET GLOBAL general_log = 0;");
    db_.execute("SET GLOBAL log_output = 'FILE';");
    db_.execute("SET GLOBAL general_log_file = ?;", {file.toLocal8Bit()});
    db_.execute("SET GLOBAL general_log = 1;");
}

std::map<QByteArray, std::vector<QByteArray>> BenchAdmin::stop_general_log()
{
    // Asked while the log is still on, so this query is recorded as well; the id it returns
    // filters it out below.
    const QByteArray own = db_.select("SELECT CONNECTION_ID();").at(0).at(0).value_or("0");
    db_.execute("SET GLOBAL general_log = 0;");
    QFile file(log_file_);
    file.open(QIODevice::ReadOnly);
    // Entries: [date time]<tab(s)><spaces><thread id> <command><tab><argument>; a line that
    // does not look like one continues the argument of the entry before.
    static const QRegularExpression entry(
        QStringLiteral("^(?:\\d{6}\\s+\\d{1,2}:\\d{2}:\\d{2})?\\t+\\s*(\\d+) ([A-Za-z_ ]+?)\\t(.*)$"));
    std::map<QByteArray, std::vector<QByteArray>> by_connection;
    // The list whose last text may still grow. std::map leaves its elements in place when others
    // are added, so the pointer stays valid. While it is null, continuation lines are dropped:
    // before the first entry and after a skipped one.
    std::vector<QByteArray> *continued = nullptr;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Latin-1 keeps every byte as one character, so the match is on bytes.
        const QRegularExpressionMatch match = entry.match(QString::fromLatin1(line));
        if (!match.hasMatch()) {
            if (continued)
                continued->back() += '\n' + line;
            continue;
        }
        const QByteArray id = match.captured(1).toLatin1();
        continued = nullptr;
        if (id == own || match.captured(2) != "Query")
            continue;
        continued = &by_connection[id];
        continued->push_back(match.captured(3).toLatin1());
    }
    return by_connection;
}

PlainClient::PlainClient(const DbSettings &settings)
{
    handle_ = mysql_init(nullptr);
    mysql_optionsv(handle_, MYSQL_SET_CHARSET_NAME, "cp1251");
    if (!mysql_real_connect(handle_, settings.host.constData(), settings.user.constData(),
                            settings.password.constData(), settings.database.constData(), settings.port, nullptr, 0)) {
        // The message belongs to the handle, so it is copied before mysql_close(). A constructor
        // that throws gets no destructor call, so the handle is closed here.
        const std::string error = std::string("plain client: ") + mysql_error(handle_);
        mysql_close(handle_);
        throw std::runtime_error(error);
    }
}

PlainClient::~PlainClient() { mysql_close(handle_); }

namespace {

// The statements of one text sent with others (a group's queued statements go as one text),
// split at each ';' outside a quoted value. Values are quoted with backslash escapes.
void split_statements(const QByteArray &text, std::vector<QByteArray> &out)
{
    char quote = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            // Steps over the escaped character: in 'it\'s; x' the inner quote does not end the
            // value, so the semicolon does not split it.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == ';') {
            if (const QByteArray one = text.mid(start, i - start).trimmed(); !one.isEmpty())
                out.push_back(one + ';');
            start = i + 1;
        }
    }
    // A last statement without a semicolon is kept without one, such as the COMMIT that
    // Connection::commit() sends when nothing is queued.
    if (const QByteArray rest = text.mid(start).trimmed(); !rest.isEmpty())
        out.push_back(rest);
}

} // namespace

std::vector<QByteArray> one_commit_each(const std::vector<QByteArray> &recorded)
{
    std::vector<QByteArray> split;
    // Splitting comes before filtering because Connection::commit() appends COMMIT to the queued
    // text: "INSERT ...;INSERT ...;COMMIT;" must lose its third piece and keep the other two.
    for (const QByteArray &text : recorded)
        split_statements(text, split);
    std::vector<QByteArray> statements;
    for (const QByteArray &sql : split) {
        const QByteArray word = sql.toUpper();
        if (word.startsWith("START TRANSACTION") || word.startsWith("BEGIN") || word.startsWith("COMMIT") ||
            word.startsWith("ROLLBACK"))
            continue;
        statements.push_back(sql);
    }
    return statements;
}

int PlainClient::run(const std::vector<QByteArray> &statements)
{
    int refused = 0;
    for (const QByteArray &sql : statements) {
        // A refusal is counted and the loop goes on, so the later statements are still sent.
        if (mysql_real_query(handle_, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
            ++refused;
            continue;
        }
        // A result set has to be read before the next query, or the library reports commands out
        // of sync. Writes have no columns and skip this.
        if (mysql_field_count(handle_) > 0)
            mysql_free_result(mysql_store_result(handle_));
    }
    return refused;
}

void CountingDialogs::report_error(const QString &message)
{
    // The old value is compared: errors 0, 1 and 2 print, and from the fourth report on only the
    // count grows.
    if (errors++ < 3)
        std::fprintf(stderr, "the program reported: %s\n", qPrintable(message));
}

ProgramFolder::ProgramFolder(const DbSettings &database) : database(database)
{
    QFile ini(folder_.filePath("main.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[connection]\r\nhost=127.0.0.1\r\nuser=root\r\nport=0\r\n[other]\r\nsave_log=0\r\nuse_history=1\r\n");
}

StartupEnvironment ProgramFolder::environment()
{
    // These paths lie in the temporary folder, which is deleted with this object, so it must
    // outlive the program started from them.
    StartupEnvironment env;
    env.settings_folder = folder_.path();
    env.password_key_path = folder_.filePath("password.key");
    env.database = database;
    env.log_file = folder_.filePath("QVT_last.log");
    return env;
}

bool window_started(TForm1 &form, const char *bench)
{
    form.show();
    bench::drain_events();
    Station &station = WindowProbe(form).station();
    // The wait comes last, so it is skipped when the database is not ready or history is off.
    if (station.database_ready() && station.use_history() && StationProbe(station).wait_for_database())
        return true;
    const EventLog &log = WindowProbe(form).event_log();
    std::fprintf(stderr, "%s: the window did not start as expected: %s\n", bench, qPrintable(log.line(log.size() - 1)));
    return false;
}
