#include "station/startup_environment.h"

#include "settings/password_box.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

StartupEnvironment default_environment(Dialogs *dialogs)
{
    StartupEnvironment env;
    env.settings_folder = QCoreApplication::applicationDirPath();
    env.password_key_path = PasswordBox::default_key_path();
    env.dialogs = dialogs;
    return env;
}

QString journal_path(const QString &settings_folder) { return QDir(settings_folder).filePath("QVT_journal.txt"); }
