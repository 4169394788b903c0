#pragma once
// What varies between the installed program and a test: where main.ini and the password key
// live, the clock of the log, and where the database is. (The boxes that ask and report are the
// window's: TForm1 takes them.)
#include "db/db_worker.h"
#include "log/time_stamp.h"

#include <QString>
#include <memory>

namespace qvt {

struct StartupEnvironment {
    QString settings_folder; // the folder of main.ini
    // main.ini itself when --config names it; the folder above then holds only the program's
    // own files (the journal). Empty: main.ini in settings_folder.
    QString settings_file;
    QString password_key_path;
    TimeOfDay clock = system_clock();
    // Port, database, socket and timeouts; host, user and password come from the window.
    DbSettings database;
    QString log_file = "QVT_last.log"; // resolved against the current directory
    // When each feed event arrived: milliseconds since the epoch, UTC.
    std::function<qint64()> wall_clock;
    // The headless run's log is all a service's operator has: it begins with the version, the
    // settings file, whether flights are kept and where the feed listens. The window shows
    // these in its controls, and its log keeps the lines its users know.
    bool log_start = false;
    // How long the shutdown may wait for the database before it gives up on it.
    std::chrono::milliseconds shutdown_bound{10000};
    // Retries and the bound on held events; its journal path is set beside main.ini.
    DbWorker::Options worker;
    // The figures for /metrics and /healthz: the station and its database worker count into it.
    std::shared_ptr<Metrics> metrics = std::make_shared<Metrics>();
};

// The file beside main.ini that keeps flight records the database could not take at exit.
QString journal_path(const QString &settings_folder);

// The installed program's: main.ini beside the executable, the key in the user's settings.
StartupEnvironment default_environment();
// A service's (--config): main.ini at config_path, read-only to the program; the password key,
// the journal and QVT_last.log in the current folder, the state folder the service runs in.
StartupEnvironment configured_environment(const QString &config_path);
// The one for the command line's --config, or the default without it.
StartupEnvironment command_line_environment(const QString &config_path);

// The main.ini this environment reads and writes.
QString main_ini_path(const StartupEnvironment &env);

} // namespace qvt
