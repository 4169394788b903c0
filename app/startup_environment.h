#pragma once
// What varies between the installed program and a test: where main.ini and the password key
// live, the clock of the log, the boxes that ask and report, and where the database is.
#include "db/connection.h"
#include "log/time_stamp.h"

#include <QString>

class Dialogs;

struct StartupEnvironment {
    QString settings_folder;  // the folder of main.ini
    QString password_key_path;
    Clock clock = system_clock();
    Dialogs *dialogs = nullptr;
    // Port, database, socket and timeouts; host, user and password come from the window.
    DbSettings database;
    QString log_file = "QVT_last.log"; // resolved against the current directory
};

// The installed program's: main.ini beside the executable, the key in the user's settings.
StartupEnvironment default_environment(Dialogs *dialogs);
