/*
 * Fills in the paths and dialogs for the installed program; applicationDirPath() needs the
 * application object to exist already.
 */
#include "app/startup_environment.h"

#include "app/password_box.h"

#include <QCoreApplication>

StartupEnvironment default_environment(Dialogs *dialogs)
{
    StartupEnvironment env;
    env.settings_folder = QCoreApplication::applicationDirPath();
    env.password_key_path = PasswordBox::default_key_path();
    env.dialogs = dialogs;
    return env;
}
