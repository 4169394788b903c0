// The event log of the visible main window: a million add_log calls of 40-character lines,
// then the save to QVT_last.log; against a plain QListWidget fed the same lines and scrolled to
// its last line after each, which slows down as it grows.
//
//   bench_event_log [--lines N] [--turn-lines N] [--list-lines N] [--list-budget-s S] [--batch N]
#include "bench/support/bench_support.h"
#include "tests/support/window_probe.h"
#include "text/cp1251.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>
#include <cstdio>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

class QuietDialogs : public Dialogs {
public:
    bool confirm_exit() override { return false; }
    void report_error(const QString &message) override
    {
        std::fprintf(stderr, "window reported: %s\n", qPrintable(message));
    }
};

// Distinct 40-character lines as the program logs them, Latin and Cyrillic.
std::vector<QString> make_messages(int count)
{
    std::vector<QString> messages;
    for (int i = 0; i < count; ++i) {
        QString line = i % 2 ? u"Пилот_%1 зашел за red на Ил-2М"_s.arg(i)
                             : u"Pilot_"_s + QString::number(i) + u" disconnected (or went to watch)"_s;
        line = line.leftJustified(40, u'.', true);
        messages.push_back(line);
    }
    return messages;
}

struct Chunks {
    std::vector<double> seconds; // per chunk of lines
    double total = 0;
    long lines = 0;
};

// Appends n lines with the event loop let run after every `batch` of them; times each chunk.
// Stops early at the end of a chunk once budget_s has passed.
template <class Append> Chunks append_lines(long n, long chunk, long batch, Append append, double budget_s = 1e9)
{
    Chunks out;
    const auto start = bench::Clock::now();
    auto chunk_start = start;
    for (long i = 0; i < n; ++i) {
        append(i);
        if ((i + 1) % batch == 0)
            QCoreApplication::processEvents();
        if ((i + 1) % chunk == 0) {
            const auto now = bench::Clock::now();
            out.seconds.push_back(std::chrono::duration<double>(now - chunk_start).count());
            chunk_start = now;
            out.lines = i + 1;
            if (std::chrono::duration<double>(now - start).count() > budget_s)
                break;
        }
    }
    bench::drain_events();
    out.total = bench::seconds_since(start);
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    long lines = 1'000'000, turn_lines = 20'000, list_lines = 20'000, batch = 1000;
    // The list widget lays out every line again when told to scroll to the bottom: its cost
    // grows with its length and 20,000 lines can take the better part of an hour.
    double list_budget_s = 240;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--lines")
            lines = std::max(100'000L, arguments[++i].toLong());
        else if (arguments[i] == "--turn-lines")
            turn_lines = std::max(1L, arguments[++i].toLong());
        else if (arguments[i] == "--list-lines")
            list_lines = std::max(4000L, arguments[++i].toLong());
        else if (arguments[i] == "--list-budget-s")
            list_budget_s = arguments[++i].toDouble();
        else if (arguments[i] == "--batch")
            batch = std::max(1L, arguments[++i].toLong());
    }
    const std::vector<QString> messages = make_messages(1000);

    // The window as the program starts it, with the database unreachable: it only logs that.
    QTemporaryDir folder;
    {
        QFile ini(folder.filePath("main.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[connection]\r\nhost=127.0.0.1\r\nuser=root\r\nport=0\r\n[other]\r\nsave_log=0\r\n");
    }
    QuietDialogs dialogs;
    StartupEnvironment env;
    env.settings_folder = folder.path();
    env.password_key_path = folder.filePath("password.key");
    env.database.host = "127.0.0.1";
    env.database.port = 1;
    env.log_file = folder.filePath("QVT_last.log");
    auto form = std::make_unique<TForm1>(env, &dialogs);
    form->show();
    bench::drain_events();
    EventLog &event_log = WindowProbe(*form).event_log();
    std::printf("window_started_with: %d log lines, last: %s\n", int(event_log.size()),
                qPrintable(event_log.line(event_log.size() - 1)));

    // 1. Tight loop: a burst of appends, the event loop let run every `batch` lines.
    const std::int64_t rss_before = bench::resident_bytes();
    const long chunk = 100'000;
    const Chunks tight = append_lines(lines, chunk, batch, [&](long i) { form->add_log(messages[size_t(i % 1000)]); });
    const std::int64_t rss_after = bench::resident_bytes();
    std::printf("append_tight_loop: %ld lines, event loop every %ld lines\n", lines, batch);
    bench::print("append_us_per_line", tight.total * 1e6 / double(lines), "us (amortised; goal <= 2)", 3);
    bench::print("append_first_100k_us_per_line", tight.seconds.front() * 1e6 / double(chunk), "us", 3);
    bench::print("append_last_100k_us_per_line", tight.seconds.back() * 1e6 / double(chunk), "us", 3);
    std::printf("append_us_per_line_by_100k:");
    for (double s : tight.seconds)
        std::printf(" %.3f", s * 1e6 / double(chunk));
    std::printf("\n");
    bench::print("resident_bytes_per_line", double(rss_after - rss_before) / double(lines),
                 "bytes (40-char lines; goal <= 80)", 1);
    bench::print("resident_mb_before", double(rss_before) / 1e6, "MB", 1);
    bench::print("resident_mb_after", double(rss_after) / 1e6, "MB", 1);

    // 2. The save, to a temporary folder and (for comparison) to /dev/shm.
    auto save_to = [&](const QString &dir, const char *name) {
        const QString path = QDir(dir).filePath("QVT_last.log");
        std::vector<double> seconds;
        for (int round = 0; round < 3; ++round) {
            QFile::remove(path);
            const auto start = bench::Clock::now();
            event_log.save(path);
            seconds.push_back(bench::seconds_since(start));
        }
        const double bytes = double(QFileInfo(path).size());
        std::printf("%s: %s (%s), %.1f MB, median of 3\n", name, qPrintable(path),
                    qPrintable(bench::file_system_of(dir)), bytes / 1e6);
        QFile::remove(path);
        return bytes / 1e6 / bench::median(seconds);
    };
    QTemporaryDir save_dir;
    bench::print("save_mb_per_s", save_to(save_dir.path(), "save_file"), "MB/s (goal >= 200)", 0);
    if (QDir("/dev/shm").exists()) {
        QTemporaryDir shm("/dev/shm/skyvex-bench-log-XXXXXX");
        bench::print("save_tmpfs_mb_per_s", save_to(shm.path(), "save_file_tmpfs"), "MB/s", 0);
    }

    // 3. One append per event-loop turn: each line published and painted on its own.
    const Chunks turns =
        append_lines(turn_lines, turn_lines, 1, [&](long i) { form->add_log(messages[size_t(i % 1000)]); });
    std::printf("append_one_per_turn: %ld lines after the %ld above\n", turn_lines, lines);
    bench::print("append_one_per_turn_us_per_line", turns.total * 1e6 / double(turn_lines), "us", 1);
    const long logged = long(event_log.size());
    form.reset();
    bench::drain_events();
    std::printf("lines_in_log: %ld\n", logged);

    // 4. The baseline: a plain QListWidget, the same lines, scrolled to the last after each.
    QListWidget list;
    list.resize(529, 97);
    list.show();
    bench::drain_events();
    const TimeOfDay clock = system_clock();
    const std::int64_t list_rss_before = bench::resident_bytes();
    const long list_chunk = 500;
    const Chunks plain = append_lines(
        list_lines, list_chunk, batch,
        [&](long i) {
            list.addItem(QString::fromLatin1(get_time_str(clock)) + u' ' + messages[size_t(i % 1000)]);
            list.scrollToBottom();
        },
        list_budget_s);
    const std::int64_t list_rss_after = bench::resident_bytes();
    std::printf("list_widget: %ld of %ld lines (stopped after %.0f s), event loop every %ld lines%s\n", plain.lines,
                list_lines, list_budget_s, batch,
                plain.lines < 4000 ? "; fewer than 4,000 lines: the first and last 2,000 overlap" : "");
    auto us_per_line = [&](size_t from, size_t to) {
        double seconds = 0;
        for (size_t i = from; i < to; ++i)
            seconds += plain.seconds[i];
        return seconds * 1e6 / double((to - from) * size_t(list_chunk));
    };
    const size_t n = plain.seconds.size(), four = std::min<size_t>(4, n);
    bench::print("list_widget_us_per_line", plain.total * 1e6 / double(plain.lines), "us (amortised)", 1);
    bench::print("list_widget_first_2000_us_per_line", us_per_line(0, four), "us", 1);
    bench::print("list_widget_last_2000_us_per_line", us_per_line(n - four, n), "us", 1);
    std::printf("list_widget_us_per_line_by_500:");
    for (double s : plain.seconds)
        std::printf(" %.0f", s * 1e6 / double(list_chunk));
    std::printf("\n");
    bench::print("list_widget_resident_bytes_per_line", double(list_rss_after - list_rss_before) / double(plain.lines),
                 "bytes", 1);
    return 0;
}
