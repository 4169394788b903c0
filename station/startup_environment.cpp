/*
 * Builds the set of paths the program starts with, either for an installed copy or for a service
 * given a config path, and derives the main.ini and journal paths from it. An empty settings_file
 * is what marks the first case.
 */
#include "station/startup_environment.h"

#include "settings/password_box.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace qvt {

StartupEnvironment default_environment()
{
    StartupEnvironment env;
    env.settings_folder = QCoreApplication::applicationDirPath();
    env.password_key_path = PasswordBox::default_key_path();
    return env;
}

StartupEnvironment configured_environment(const QString &config_path)
{
    StartupEnvironment env;
    const QString state_folder = QDir::currentPath();
    env.settings_folder = state_folder;
    // Made absolute now, so a later change of directory does not matter: "main.ini" started in
    // /srv/a stays /srv/a/main.ini.
    env.settings_file = QFileInfo(config_path).absoluteFilePath();
    env.password_key_path = QDir(state_folder).filePath("password.key");
    env.log_file = QDir(state_folder).filePath("QVT_last.log");
    return env;
}

StartupEnvironment command_line_environment(const QString &config_path)
{
    return config_path.isEmpty() ? default_environment() : configured_environment(config_path);
}

QString main_ini_path(const StartupEnvironment &env)
{
    return env.settings_file.isEmpty() ? settings_path(env.settings_folder) : env.settings_file;
}

// The station passes the folder of its log file here.
QString journal_path(const QString &settings_folder) { return QDir(settings_folder).filePath("QVT_journal.txt"); }

} // namespace qvt
