#pragma once
// The program's few options. Settings come from main.ini only; the command line chooses how
// the program runs, nothing else.
#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Action { Window, Headless, Help, Version, Error, CheckConfig };
    Action action = Action::Window;
    QString error; // for Error: what was wrong
};

CommandLine parse_command_line(const QStringList &arguments); // without the program's name

QString usage_text();
QString version_text();
