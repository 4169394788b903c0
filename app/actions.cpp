#include "app/actions.h"

#include "files/safe_file.h"
#include "notify/notify_test.h"
#include "notify/station_notify.h"
#include "station/config_check.h"
#include "station/error_report.h"
#include "station/headless_runner.h"
#include "station/password_seal.h"
#include "station/quit_signals.h"
#include "station/totals_recount.h"
#include "ui/dialogs.h"
#include "ui/shell.h"
#include "web/station_web.h"
#include "web/web_check.h"

#include <QApplication>
#include <QIcon>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace qvt {

namespace {

int run_headless(int argc, char *argv[], const CommandLine &line)
{
    // No QApplication: no display is needed, nor looked for.
    QCoreApplication app(argc, argv);
    QuitSignals quit_signals; // before the start-up: a signal during it waits its turn
    StartupEnvironment env = command_line_environment(line.config);
    env.log_start = true;
    HeadlessRunner runner(std::move(env));
    runner.leave_event_loop_on(quit_signals);
    if (const int code = HeadlessRunner::exit_code(runner.start()); code != 0) {
        runner.shutdown();
        return code;
    }
    StationWeb web(runner.station);       // the statistics page, when main.ini asks for one
    StationNotify notify(runner.station); // notifications, when main.ini asks for them
    app.exec();
    runner.shutdown();
    return 0;
}

// Qt would abort with a hint about reinstalling; a person wants to know what to do instead.
bool display_missing()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false; // the user chose a platform: Qt says itself if it does not work
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int run_check(int argc, char *argv[], const CommandLine &line)
{
    QCoreApplication app(argc, argv);
    return check_config(command_line_environment(line.config), {check_web, check_notify}, stdout);
}

int run_notify_test(int argc, char *argv[], const CommandLine &line)
{
    QCoreApplication app(argc, argv);
    return test_notifications(command_line_environment(line.config), stdout);
}

int run_window(int argc, char *argv[], const CommandLine &line)
{
    if (display_missing()) {
        std::fputs("qvt: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
                   "run 'qvt --headless' on a machine without one\n",
                   stderr);
        return 2;
    }
    QApplication app(argc, argv);
    // Lets the desktop match the windows to the installed entry and its icon.
    QGuiApplication::setDesktopFileName("skyvex-qvt");
    QApplication::setWindowIcon(QIcon(":/desktop/skyvex-qvt.png"));
    MessageBoxDialogs dialogs(application_title(QCoreApplication::applicationFilePath()));
    QuitSignals quit_signals; // before the windows: a signal during the start-up waits its turn

    Shell shell(command_line_environment(line.config), &dialogs);
    shell.leave_event_loop_on(quit_signals);
    StationWeb web(shell.station());       // the statistics page, when main.ini asks for one
    StationNotify notify(shell.station()); // notifications, when main.ini asks for them
    shell.show();
    app.exec();
    shell.shutdown();
    return 0;
}

int run_recount(int argc, char *argv[], const CommandLine &line)
{
    QCoreApplication app(argc, argv);
    return recount_totals(command_line_environment(line.config), stdout, stderr);
}

int run_seal_password(int argc, char *argv[], const CommandLine &line)
{
    QCoreApplication app(argc, argv);
    return seal_password(command_line_environment(line.config), STDIN_FILENO, stdout, stderr,
                         line.seal_web_password ? SealedPassword::Web : SealedPassword::Database);
}

// A service pointed at a main.ini it cannot read would run on the built-in settings instead.
// Looked at as every settings file is read (no link followed, no pipe waited on), so that a
// pipe at the path cannot hold the start for ever.
bool config_readable(const CommandLine &line)
{
    if (line.config.isEmpty())
        return true;
    const FileRead file = read_file_no_follow(line.config, 0, FileTrust::AnyOwner);
    if (!file.missing() && file.error.isEmpty())
        return true;
    const QString why = file.missing() ? QString::fromLocal8Bit(std::strerror(ENOENT)) : file.error;
    std::fprintf(stderr, "qvt: the settings file %s cannot be read: %s\n", qPrintable(line.config), qPrintable(why));
    return false;
}

} // namespace

int run_action(const CommandLine &line, int argc, char *argv[])
{
    if (line.seal_password)
        return run_seal_password(argc, argv, line);
    if (!config_readable(line))
        return HeadlessRunner::exit_code(Station::Started::ConfigFault);
    switch (line.action) {
    case CommandLine::Action::CheckConfig: return run_check(argc, argv, line);
    case CommandLine::Action::Recount: return run_recount(argc, argv, line);
    case CommandLine::Action::NotifyTest: return run_notify_test(argc, argv, line);
    case CommandLine::Action::Headless: return run_headless(argc, argv, line);
    case CommandLine::Action::Window: return run_window(argc, argv, line);
    case CommandLine::Action::Help:
    case CommandLine::Action::Version: break; // answered by main() before anything runs
    }
    return 2;
}

} // namespace qvt
