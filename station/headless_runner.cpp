/*
 * Runs one Station without a window, sending its log lines to out_ and its error reports to the
 * log and err_. The constructor connects both before start() reads main.ini and starts the
 * station. A quit signal only leaves the event loop; the closing is done by shutdown(), at the
 * latest from the destructor.
 */
#include "station/headless_runner.h"

#include "feed/pilot_info.h"
#include "station/error_report.h"
#include "station/output_line.h"
#include "station/quit_signals.h"
#include "text/bytes.h"
#include "text/cp1251.h"

#include <QCoreApplication>

namespace qvt {

using namespace Qt::StringLiterals;

HeadlessRunner::HeadlessRunner(StartupEnvironment env, std::FILE *out, std::FILE *err, QObject *parent)
    : QObject(parent), station(std::move(env)), out_(out), err_(err)
{
    station.event_log.set_line_sink([this](QStringView line) { write_line(line); });
    connect(&station, &Station::error_reported, this, &HeadlessRunner::report_error);
}

// Runs after an explicit shutdown() as well, so Station::shutdown has to bear a second call.
HeadlessRunner::~HeadlessRunner() { shutdown(); }

Station::Started HeadlessRunner::start()
{
    thread_check_.check("HeadlessRunner::start");
    // A value that throws (a port that is not an integer) is a configuration fault too; the
    // error report has said so.
    Station::Started started = Station::Started::ConfigFault;
    station.guarded([&] {
        const Settings settings = station.read_settings_file();
        // Kept before the start, so a shutdown after a failed start still follows main.ini; if the
        // read throws, it stays true.
        save_log_ = settings.save_log;
        started = station.start(settings);
    });
    if (started != Station::Started::Running && !station.start_failure().isEmpty()) {
        write_output_line(err_, u"qvt: "_s + station.start_failure());
    }
    return started;
}

int HeadlessRunner::exit_code(Station::Started started)
{
    switch (started) {
    case Station::Started::Running: return 0;
    case Station::Started::ConfigFault: return 78; // EX_CONFIG: a service manager need not retry
    case Station::Started::Failed: return 1;
    }
    return 1;
}

void HeadlessRunner::leave_event_loop_on(const QuitSignals &quit_signals)
{
    connect(&quit_signals, &QuitSignals::quit_requested, this, [this](int signal_number) {
        // Logged before the loop is told to end; the 0 makes a requested stop a success to whoever
        // started the program.
        station.stopping(QuitSignals::cause(signal_number));
        QCoreApplication::exit(0);
    });
}

void HeadlessRunner::shutdown() { station.shutdown(save_log_); }

void HeadlessRunner::write_line(QStringView line)
{
    thread_check_.check("HeadlessRunner::write_line");
    write_output_line(out_, line);
}

void HeadlessRunner::report_error(const QString &message)
{
    thread_check_.check("HeadlessRunner::report_error");
    // Goes on exactly as after OK in the window.
    const QString text = error_report_text(message);
    // The log's line sink writes this to out_ too, so a report shows on both streams.
    station.add_log(text);
    write_output_line(err_, text);
}

} // namespace qvt
