/*
 * Turns the program's arguments into a CommandLine and carries nothing out itself.
 * parse_command_line goes through them from left to right, returning at once for help or version
 * and otherwise gathering the action, the path and the seal flags. Combinations that exclude each
 * other are refused after the loop, so their order does not matter. Each mistake is thrown as an
 * Error whose text names the option concerned.
 */
#include "station/command_line.h"

#include "text/error.h"

#include <cstring>

namespace qvt {

namespace {

// Starts from a fresh CommandLine, so a path or seal flag gathered earlier is dropped: "--config
// a.ini --help" gives help and no path.
CommandLine only(CommandLine::Action action)
{
    CommandLine line;
    line.action = action;
    return line;
}

} // namespace

CommandLine parse_command_line(const QStringList &arguments)
{
    CommandLine line;
    // Starts at the first element, so the caller must leave the program's own name out of the
    // list: it would be refused as an unexpected argument.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Takes effect where it stands: "--help --bogus" shows the help, while "--bogus --help"
        // fails at the first word.
        if (argument == "--help" || argument == "-h")
            return only(CommandLine::Action::Help);
        if (argument == "--version" || argument == "-v")
            return only(CommandLine::Action::Version);
        if (argument == "--check-config") {
            // The action is simply overwritten, so of --check-config, --recount and --notify-test
            // the last one given wins.
            line.action = CommandLine::Action::CheckConfig;
            continue;
        }
        if (argument == "--recount") {
            line.action = CommandLine::Action::Recount;
            continue;
        }
        if (argument == "--notify-test") {
            line.action = CommandLine::Action::NotifyTest;
            continue;
        }
        // Either order gives the same result: after --recount this changes nothing, and a later
        // --recount overwrites Headless.
        if (argument == "--headless") {
            // The check, the recount and the notifications' test need no display either.
            if (line.action != CommandLine::Action::CheckConfig && line.action != CommandLine::Action::Recount &&
                line.action != CommandLine::Action::NotifyTest)
                line.action = CommandLine::Action::Headless;
            continue;
        }
        // The separate form takes the next argument as the path and moves i past it, so the loop
        // does not see it again. With nothing after it, or something that starts with two dashes,
        // the path stays empty and is refused below. A path that does start with two dashes can be
        // given as --config=PATH.
        if (argument == "--config" || argument.startsWith("--config=")) {
            // An empty path is enough to mean "not given yet", because the test further down lets
            // no empty one through.
            if (!line.config.isEmpty())
                throw Error(QStringLiteral("--config is given twice"));
            // "--config --headless" is a forgotten path, not a file named --headless.
            if (argument == "--config")
                line.config = ++i < arguments.size() && !arguments[i].startsWith("--") ? arguments[i] : QString();
            else
                line.config = argument.mid(int(std::strlen("--config=")));
            if (line.config.isEmpty())
                throw Error(QStringLiteral("--config needs the path of main.ini"));
            continue;
        }
        if (argument == "--seal-password") {
            line.seal_password = true;
            continue;
        }
        if (argument == "--seal-web-password") {
            // Set for both kinds of sealing, so the checks after the loop need to test just this
            // flag; seal_web_password then tells which password is meant.
            line.seal_password = true;
            line.seal_web_password = true;
            continue;
        }
        const QLatin1String what(argument.startsWith('-') ? "unknown option" : "unexpected argument");
        // Both texts go into one arg call, which fills the two places in a single pass: a "%1"
        // inside the user's argument is printed as it is.
        throw Error(QStringLiteral("%1 '%2'").arg(what, argument));
    }
    // Tested once everything is gathered, so "--seal-password --recount" and the reverse both
    // fail. The message names the seal option that was given.
    if (line.seal_password && line.action == CommandLine::Action::Recount)
        throw Error(QStringLiteral("--recount and %1 are two runs: give one at a time")
                        .arg(QLatin1String(line.seal_web_password ? "--seal-web-password" : "--seal-password")));
    // Headless is still the action here only if no check, recount or notification test was asked
    // for as well.
    if (line.seal_password && line.action == CommandLine::Action::Headless)
        throw Error(QStringLiteral("%1 only seals the password and exits: leave --headless out")
                        .arg(QLatin1String(line.seal_web_password ? "--seal-web-password" : "--seal-password")));
    return line;
}

QString usage_text()
{
    // Nothing ties this text to the parser: an option added to or changed in parse_command_line
    // has to be written here by hand too.
    return QStringLiteral("Usage: qvt [--headless] [--config PATH]\n"
                          "       qvt --check-config [--config PATH]\n"
                          "       qvt --recount [--config PATH]\n"
                          "       qvt --notify-test [--config PATH]\n"
                          "       qvt --seal-password [--config PATH] < password\n"
                          "       qvt --seal-web-password [--config PATH] < password\n"
                          "Mirrors a Skyvex game server's feed into its MySQL/MariaDB database.\n"
                          "\n"
                          "  --headless   run without a window or a display; the event log goes to standard\n"
                          "               output, error reports to standard error. SIGTERM or SIGINT stop it.\n"
                          "  --config PATH  read the settings from PATH instead of main.ini beside the executable;\n"
                          "               the password key, the flight journal and QVT_last.log are then kept\n"
                          "               in the current folder (a service's state folder).\n"
                          "  --seal-password  read the database password from the first line of standard input\n"
                          "               (UTF-8; not shown on a terminal), seal it with the password key and\n"
                          "               write it into main.ini, then exit. Run as root, the key is read or made\n"
                          "               as the owner of the folder it is kept in, the service's user.\n"
                          "  --seal-web-password  the same for [web] password, the statistics page's read-only\n"
                          "               database account\n"
                          "  --check-config  check main.ini, the database (the program's and the page's login,\n"
                          "               tables, keys and rights), the ports and [notify], change nothing, and\n"
                          "               exit: 0 when all is well, 1 otherwise\n"
                          "  --notify-test  send one test message to each webhook of [notify], print what each\n"
                          "               answered, and exit: 0 when every one answered 2xx, 1 otherwise\n"
                          "  --recount    sum every pilot's totals again from the flight records now, print how\n"
                          "               many pilots' totals changed, and exit: 0 when done, 1 otherwise (the\n"
                          "               program itself catches up with flights others change within a minute)\n"
                          "  -h, --help     show this help and exit\n"
                          "  -v, --version  show the version and exit\n"
                          "\n"
                          "Settings are read from main.ini beside the executable; the event log is saved to\n"
                          "QVT_last.log in the current folder at exit.\n");
}

// SKYVEX_VERSION is joined to its neighbours as adjacent literals, so the build must define it as
// a quoted string, not a bare number.
QString version_text() { return QStringLiteral("qvt (Skyvex Server Statistic) " SKYVEX_VERSION "\n"); }

} // namespace qvt
