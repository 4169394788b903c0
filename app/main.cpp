// Reads the command line and answers --help, --version and its errors; everything else is
// run_action's (app/actions.h).
#include "app/actions.h"
#include "station/command_line.h"
#include "text/error.h"

#include <QStringList>
#include <cstdio>

using namespace qvt;

// What no step of a run deals with (the signal pipe not made, libsodium not started) ends it
// as a failed one, said on standard error, never as a crash.
int main(int argc, char *argv[])
try {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CommandLine line;
    try {
        line = parse_command_line(arguments);
    } catch (const Error &error) {
        std::fprintf(stderr, "qvt: %s\nTry 'qvt --help' for the options.\n", qPrintable(error.message()));
        return 2;
    }
    switch (line.action) {
    case CommandLine::Action::Help: std::fputs(qPrintable(usage_text()), stdout); return 0;
    case CommandLine::Action::Version: std::fputs(qPrintable(version_text()), stdout); return 0;
    case CommandLine::Action::Headless:
    case CommandLine::Action::CheckConfig:
    case CommandLine::Action::Recount:
    case CommandLine::Action::NotifyTest:
    case CommandLine::Action::Window: break;
    }
    return run_action(line, argc, argv);
} catch (const Error &error) {
    // What the start could not set up (the signal pipe, the password's library) is told here.
    std::fprintf(stderr, "qvt: %s\n", qPrintable(error.message()));
    return 1;
}
