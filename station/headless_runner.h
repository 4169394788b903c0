#pragma once
// The program with no window and no display, as a service runs it: the same start-up, feed,
// database and shutdown as the window's (one Station), with every log line also written to
// standard output as it is logged and every error report written to the log and to standard
// error, where the window would open a box. Nothing here needs Qt Widgets.
#include "station/station.h"
#include "text/thread_check.h"

#include <QObject>
#include <cstdio>

namespace qvt {

class QuitSignals;

class HeadlessRunner : public QObject {
    Q_OBJECT
public:
    HeadlessRunner(StartupEnvironment env, std::FILE *out = stdout, std::FILE *err = stderr, QObject *parent = nullptr);
    ~HeadlessRunner() override;

    // Start-up: main.ini, then the listener and the database. Anything but Running is a
    // start-up that waiting cannot heal: it has said why on standard error, and the program
    // should end with exit_code().
    Station::Started start();
    // 0 while running; 78 (a configuration fault) or 1 when the start-up failed.
    static int exit_code(Station::Started started);
    // SIGTERM and SIGINT are logged and leave the event loop; shutdown() then runs the shutdown
    // sequence.
    void leave_event_loop_on(const QuitSignals &quit_signals);
    void shutdown();

    Station station;

private:
    void write_line(QStringView line);
    void report_error(const QString &message);

    std::FILE *out_;
    std::FILE *err_;
    bool save_log_ = true;
    ThreadCheck thread_check_; // the main thread
};

} // namespace qvt
