// Reads the command line and answers --help, --version and its errors; everything else is
// run_action's (app/actions.h).
#include "app/actions.h"
#include "station/command_line.h"

#include <QStringList>
#include <cstdio>

using namespace qvt;

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = parse_command_line(arguments);
    switch (line.action) {
    case CommandLine::Action::Help: std::fputs(qPrintable(usage_text()), stdout); return 0;
    case CommandLine::Action::Version: std::fputs(qPrintable(version_text()), stdout); return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "qvt: %s\nTry 'qvt --help' for the options.\n", qPrintable(line.error));
        return 2;
    case CommandLine::Action::Headless:
    case CommandLine::Action::CheckConfig:
    case CommandLine::Action::Recount:
    case CommandLine::Action::NotifyTest:
    case CommandLine::Action::Window: break;
    }
    return run_action(line, argc, argv);
}
