#include "station/command_line.h"

CommandLine parse_command_line(const QStringList &arguments)
{
    CommandLine line;
    for (const QString &argument : arguments) {
        if (argument == "--help" || argument == "-h")
            return {CommandLine::Action::Help, {}};
        if (argument == "--version" || argument == "-v")
            return {CommandLine::Action::Version, {}};
        if (argument == "--check-config") {
            line.action = CommandLine::Action::CheckConfig;
            continue;
        }
        if (argument == "--headless") {
            if (line.action != CommandLine::Action::CheckConfig) // the check needs no display either
                line.action = CommandLine::Action::Headless;
            continue;
        }
        const QString what = argument.startsWith('-') ? "unknown option" : "unexpected argument";
        return {CommandLine::Action::Error, QStringLiteral("%1 '%2'").arg(what, argument)};
    }
    return line;
}

QString usage_text()
{
    return QStringLiteral("Usage: qvt [--headless]\n"
                          "Mirrors a Skyvex game server's feed into its MySQL/MariaDB database.\n"
                          "\n"
                          "  --headless   run without a window or a display; the event log goes to standard\n"
                          "               output, error reports to standard error. SIGTERM or SIGINT stop it.\n"
                          "  --check-config  check main.ini, the database (login, tables and keys) and the\n"
                          "               ports, change nothing, and exit: 0 when all is well, 1 otherwise\n"
                          "  -h, --help     show this help and exit\n"
                          "  -v, --version  show the version and exit\n"
                          "\n"
                          "Settings are read from main.ini beside the executable; the event log is saved to\n"
                          "QVT_last.log in the current folder at exit.\n");
}

QString version_text() { return QStringLiteral("qvt (Skyvex Server Statistic) " SKYVEX_VERSION "\n"); }
