#pragma once
// The program's few options. Settings come from main.ini only; the command line chooses how
// the program runs, nothing else.
#include <QString>
#include <QStringList>

namespace qvt {

struct CommandLine {
    enum class Action { Window, Headless, Help, Version, Error, CheckConfig, Recount, NotifyTest };
    Action action = Action::Window;
    QString error; // for Error: what was wrong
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

CommandLine parse_command_line(const QStringList &arguments); // without the program's name

QString usage_text();
QString version_text();

} // namespace qvt
