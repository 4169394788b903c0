#pragma once
// The program's few options. Settings come from main.ini only; the command line chooses how
// the program runs, nothing else.
#include <QString>
#include <QStringList>

namespace qvt {

struct CommandLine {
    enum class Action { Window, Headless, Help, Version, CheckConfig, Recount, NotifyTest };
    Action action = Action::Window;
    // --config PATH: main.ini is there, and the program's own files (the password key, the
    // journal, QVT_last.log) are in the current folder, its state folder. Empty: all of them
    // as without it.
    QString config;
    // --seal-password: read a password from standard input, seal it into main.ini and exit.
    bool seal_password = false;
    // --seal-web-password: the same for [web] password, the page's read-only account; sets
    // seal_password too.
    bool seal_web_password = false;
};

// Without the program's name. Throws Error for an argument it does not know or options that do
// not go together, saying which.
CommandLine parse_command_line(const QStringList &arguments);

QString usage_text();
QString version_text();

} // namespace qvt
