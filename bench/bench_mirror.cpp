// The mirror's cost over the database's: a fixed mix of feed texts applied through the
// window's read entry (decoding, statements, status labels, the event log and its view, one
// event-loop turn per text as when each text arrives on its own), against a plain loop that
// sends the identical statements through Connector/C and does nothing else. The statements of
// the plain loop are the program's own, recorded by the server's general log.
// Two more sides locate the cost: window_25hz lets the event loop run at most every 40 ms (what
// repainting at most 25 times a second would give), mirror_core calls Mirror::on_text alone.
// Every side is checked to send as many statements as recorded and to leave the same rows.
//
//   bench_mirror [--rounds N] [--events N] [--disk | --data-parent DIR] [--no-core] [--profile SIDE]
#include "app/dialogs.h"
#include "app/main_window.h"
#include "bench/support/bench_server.h"
#include "bench/support/bench_support.h"
#include "bench/support/feed_mix.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <mysql.h>

#include <cstdio>
#include <functional>
#include <map>

namespace {

class CountingDialogs : public Dialogs {
public:
    bool confirm_exit() override { return false; }
    void report_error(const QString &message) override
    {
        if (errors++ < 3)
            std::fprintf(stderr, "window reported: %s\n", qPrintable(message));
    }
    int errors = 0;
};

struct Options {
    int rounds = 5;
    int events = 20000;
    QString data_parent = default_tmpfs_parent();
    bool core = true;
    QString profile; // --profile SIDE: that side alone, once, for a profiler
};

Options parse_options(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == "--rounds" && i + 1 < arguments.size())
            options.rounds = std::max(1, arguments[++i].toInt());
        else if (a == "--events" && i + 1 < arguments.size())
            options.events = std::max(1, arguments[++i].toInt());
        else if (a == "--disk")
            options.data_parent = default_disk_parent();
        else if (a == "--data-parent" && i + 1 < arguments.size())
            options.data_parent = arguments[++i];
        else if (a == "--no-core")
            options.core = false;
        else if (a == "--profile" && i + 1 < arguments.size())
            options.profile = arguments[++i];
        else
            std::fprintf(stderr, "ignored argument %s\n", qPrintable(a));
    }
    return options;
}

// The bench's own view of the server: resets, counters, the general log.
class Admin {
public:
    explicit Admin(const DbSettings &settings) : db_(settings) { db_.open(); }

    void reset_tables()
    {
        for (const char *table : {"online", "cur_mission", "history"})
            db_.execute(std::string("TRUNCATE TABLE ") + table + ";");
    }
    // Statements the server has received from every client, less those of this counter.
    std::int64_t questions()
    {
        return db_.select("SHOW GLOBAL STATUS LIKE 'Questions';").at(0).at(1).value_or("0").toLongLong();
    }
    std::int64_t question_overhead()
    {
        const auto a = questions();
        return questions() - a;
    }
    QByteArray fingerprint()
    {
        QByteArray all;
        for (const char *sql : {"SELECT name, coalition, aircraft FROM online ORDER BY name;",
                                "SELECT mission FROM cur_mission;",
                                "SELECT id, name, aircraft, time_out = '00:00:00' FROM history ORDER BY id;"})
            for (const Row &row : db_.select(sql)) {
                for (const auto &cell : row)
                    all += cell.value_or("NULL") + '|';
                all += '\n';
            }
        return QCryptographicHash::hash(all, QCryptographicHash::Sha1).toHex().left(12);
    }
    // The file form of the log keeps the statements' bytes as sent; the table form turns
    // Windows-1251 letters into escapes.
    void start_general_log(const QString &file)
    {
        log_file_ = file;
        QFile::remove(file);
        db_.execute("SET GLOBAL general_log = 0;");
        db_.execute("SET GLOBAL log_output = 'FILE';");
        db_.execute("SET GLOBAL general_log_file = ?;", {file.toLocal8Bit()});
        db_.execute("SET GLOBAL general_log = 1;");
    }
    // The statements one connection sent while the log was on, in order.
    std::vector<QByteArray> stop_general_log(const QByteArray &thread_id)
    {
        db_.execute("SET GLOBAL general_log = 0;");
        QFile file(log_file_);
        file.open(QIODevice::ReadOnly);
        // Entries: [date time]<tab(s)><spaces><thread id> <command><tab><argument>; a line that
        // does not look like one continues the argument of the entry before.
        static const QRegularExpression entry(
            QStringLiteral("^(?:\\d{6}\\s+\\d{1,2}:\\d{2}:\\d{2})?\\t+\\s*(\\d+) ([A-Za-z_ ]+?)\\t(.*)$"));
        std::vector<QByteArray> statements;
        bool ours = false;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // Latin-1 keeps every byte as one character, so the match is on bytes.
            const QRegularExpressionMatch match = entry.match(QString::fromLatin1(line));
            if (!match.hasMatch()) {
                if (ours)
                    statements.back() += '\n' + line;
                continue;
            }
            ours = match.captured(1).toLatin1() == thread_id && match.captured(2) == "Query";
            if (ours)
                statements.push_back(match.captured(3).toLatin1());
        }
        return statements;
    }
    Connection &connection() { return db_; }

private:
    Connection db_;
    QString log_file_;
};

// The plain side: Connector/C and the recorded statements, nothing else.
class PlainClient {
public:
    explicit PlainClient(const DbSettings &settings)
    {
        handle_ = mysql_init(nullptr);
        mysql_optionsv(handle_, MYSQL_SET_CHARSET_NAME, "cp1251");
        if (!mysql_real_connect(handle_, settings.host.constData(), settings.user.constData(),
                                settings.password.constData(), settings.database.constData(), settings.port,
                                nullptr, 0))
            qFatal("plain client: %s", mysql_error(handle_));
    }
    ~PlainClient() { mysql_close(handle_); }

    // Returns how many statements the server refused (duplicate keys, as for the program).
    int run(const std::vector<QByteArray> &statements)
    {
        int refused = 0;
        for (const QByteArray &sql : statements) {
            if (mysql_real_query(handle_, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
                ++refused;
                continue;
            }
            if (mysql_field_count(handle_) > 0)
                mysql_free_result(mysql_store_result(handle_));
        }
        return refused;
    }

private:
    MYSQL *handle_ = nullptr;
};

struct Side {
    Side(const char *name, std::function<void()> run) : name(name), run(std::move(run)) {}
    const char *name;
    std::function<void()> run;
    std::vector<double> seconds;
    std::vector<double> cpu_seconds; // this process only: the database's work is not in it
    std::vector<double> system_seconds; // the part of it in the kernel (sockets, mostly)
    std::vector<std::int64_t> statements;
    std::vector<QByteArray> fingerprints;
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const Options options = parse_options(app.arguments());

    BenchServerOptions where;
    where.parent_folder = options.data_parent;
    BenchServer server(where);
    if (!server.ok()) {
        std::fprintf(stderr, "bench_mirror: no database: %s\n", qPrintable(server.error()));
        return 1;
    }
    bench::print_text("db_data", server.data_folder() + " (" + bench::file_system_of(server.data_folder()) + ")");
    Admin admin(server.settings());
    bench::print_text("db_flush_log_at_trx_commit",
                      QString::fromLatin1(admin.connection()
                                              .select("SELECT @@innodb_flush_log_at_trx_commit;")
                                              .at(0)
                                              .at(0)
                                              .value_or("?")));

    FeedMixCounts counts;
    std::vector<QByteArray> texts = make_feed_mix(options.events, 20240601, &counts);
    std::printf("feed_mix: %d texts: %d joins, %d rejoins, %d leaves, %d mission loads; history on\n",
                int(texts.size()), counts.joins, counts.rejoins, counts.leaves, counts.missions);

    // The program, as started from its main.ini: TCP to the bench server, history on.
    QTemporaryDir folder;
    {
        QFile ini(folder.filePath("main.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[connection]\r\nhost=127.0.0.1\r\nuser=root\r\nport=0\r\n[other]\r\nsave_log=0\r\nuse_history=1\r\n");
    }
    CountingDialogs dialogs;
    StartupEnvironment env;
    env.settings_folder = folder.path();
    env.password_key_path = folder.filePath("password.key");
    env.dialogs = &dialogs;
    env.database = server.settings();
    env.log_file = folder.filePath("QVT_last.log");
    TForm1 form(env);
    form.show();
    bench::drain_events();
    if (!form.ZConnection1.is_open() || !form.mirror.use_history()) {
        std::fprintf(stderr, "bench_mirror: the window did not start as expected: %s\n",
                     form.event_log.line(form.event_log.size() - 1).constData());
        return 1;
    }
    const QByteArray thread_id = form.ZConnection1.select("SELECT CONNECTION_ID();").at(0).at(0).value_or("0");

    // Recording run (also the warm-up): the program's statements as the server received them.
    admin.reset_tables();
    admin.start_general_log(server.data_folder() + "/general.log");
    for (const QByteArray &text : texts) {
        form.skyvex_read(text);
        QCoreApplication::processEvents();
    }
    const std::vector<QByteArray> statements = admin.stop_general_log(thread_id);
    const QByteArray reference = admin.fingerprint();
    bench::print("statements_recorded", double(statements.size()), "statements", 0);
    bench::print("statements_per_event", double(statements.size()) / double(texts.size()), "", 3);

    PlainClient plain(server.settings());
    const std::int64_t overhead = admin.question_overhead();
    int plain_refused = 0;

    std::vector<Side> sides;
    sides.emplace_back("window", [&] {
                         for (const QByteArray &text : texts) {
                             form.skyvex_read(text);
                             // Each text arrives in a read of its own: one event-loop turn each.
                             QCoreApplication::processEvents();
                         }
                     });
    sides.emplace_back("plain", [&] { plain_refused = plain.run(statements); });
    // What the window would cost if it repainted at most 25 times a second, however fast the
    // texts come: the same entry, the event loop let run once 40 ms have passed.
    sides.emplace_back("window_25hz", [&] {
        auto last = bench::Clock::now();
        for (const QByteArray &text : texts) {
            form.skyvex_read(text);
            if (bench::Clock::now() - last >= std::chrono::milliseconds(40)) {
                QCoreApplication::processEvents();
                last = bench::Clock::now();
            }
        }
        bench::drain_events();
    });
    if (options.core)
        sides.emplace_back("mirror_core", [&] {
                             for (const QByteArray &text : texts)
                                 form.mirror.on_text(text);
                             bench::drain_events();
                         });

    if (!options.profile.isEmpty()) {
        for (Side &side : sides)
            if (options.profile == side.name) {
                admin.reset_tables();
                side.run();
                std::printf("profile run done: %d texts, side %s\n", int(texts.size()), side.name);
                return 0;
            }
        std::fprintf(stderr, "no side %s\n", qPrintable(options.profile));
        return 1;
    }
    for (int round = 0; round < options.rounds; ++round) {
        // Alternate the order so that drift in the server's state favours neither side.
        std::vector<Side *> order;
        for (Side &side : sides)
            order.push_back(&side);
        if (round % 2)
            std::reverse(order.begin(), order.end());
        for (Side *side : order) {
            admin.reset_tables();
            const std::int64_t before = admin.questions();
            const double cpu_start = bench::process_cpu_seconds();
            const double system_start = bench::process_cpu_split().system;
            const auto start = bench::Clock::now();
            side->run();
            side->seconds.push_back(bench::seconds_since(start));
            side->cpu_seconds.push_back(bench::process_cpu_seconds() - cpu_start);
            side->system_seconds.push_back(bench::process_cpu_split().system - system_start);
            side->statements.push_back(admin.questions() - before - overhead);
            side->fingerprints.push_back(admin.fingerprint());
        }
        std::fprintf(stderr, "round %d:", round + 1);
        for (const Side &side : sides)
            std::fprintf(stderr, " %s %.3f s (cpu %.3f s)", side.name, side.seconds.back(), side.cpu_seconds.back());
        std::fprintf(stderr, "\n");
    }

    bool same_statements = true, same_tables = true;
    for (const Side &side : sides) {
        for (std::int64_t n : side.statements)
            same_statements = same_statements && n == std::int64_t(statements.size());
        for (const QByteArray &f : side.fingerprints)
            same_tables = same_tables && f == reference;
    }
    std::map<std::string, double> rate;
    for (const Side &side : sides)
        rate[side.name] = double(texts.size()) / bench::median(side.seconds);
    // Each round's ratio pairs two runs taken seconds apart: the median of those is steadier
    // than a ratio of medians on a machine whose load drifts.
    auto ratios_of = [&](size_t side) {
        std::vector<double> ratios;
        for (int round = 0; round < options.rounds; ++round)
            ratios.push_back(sides[side].seconds[size_t(round)] / sides[1].seconds[size_t(round)]);
        return ratios;
    };
    const std::vector<double> ratios = ratios_of(0);

    bench::print("rounds", options.rounds, "", 0);
    bench::print_text("statements_match", same_statements ? "yes (every side, every round)" : "NO");
    bench::print_text("tables_match", same_tables ? "yes" : "NO");
    bench::print("plain_refused_statements", plain_refused, "statements", 0);
    bench::print("window_reported_errors", dialogs.errors, "", 0);
    bench::print("mirror_events_per_s", rate["window"], "events/s", 0);
    bench::print("plain_events_per_s", rate["plain"], "events/s", 0);
    bench::print("plain_statements_per_s", rate["plain"] * double(statements.size()) / double(texts.size()),
                 "statements/s", 0);
    bench::print("mirror_overhead_ratio", bench::median(ratios), "(goal <= 1.05)", 3);
    bench::print("window_25hz_events_per_s", rate["window_25hz"], "events/s", 0);
    bench::print("window_25hz_overhead_ratio", bench::median(ratios_of(2)), "(event loop at most every 40 ms)", 3);
    if (options.core) {
        bench::print("mirror_core_events_per_s", rate["mirror_core"], "events/s", 0);
        bench::print("mirror_core_overhead_ratio", bench::median(ratios_of(3)), "(Mirror::on_text, no event loop)",
                     3);
    }
    for (const Side &side : sides)
        std::printf("%s_cpu_us_per_event: %.1f us (this process; %.1f us of it in the kernel)\n", side.name,
                    bench::median(side.cpu_seconds) * 1e6 / double(texts.size()),
                    bench::median(side.system_seconds) * 1e6 / double(texts.size()));
    std::printf("ratios_per_round:");
    for (double r : ratios)
        std::printf(" %.3f", r);
    std::printf("\n");
    return 0;
}
