#pragma once
// The program without its window: the start-up and shutdown sequences around the feed's intake
// (FeedIntake: the listener, decoding, what the feed says now) and the database worker. The main
// window and the headless runner both drive one Station and show what it reports; neither
// repeats its work.
//
// Each message the intake has shown is handed to the database worker as a MirrorEvent when it
// changes the tables; what the worker has to say comes back in event order as log lines.
// Nothing here waits for a person: an error that would interrupt a handler is handed to
// error_reported and the handler returns at once.
#include "db/db_worker.h"
#include "db/worker_reports.h"
#include "log/event_log.h"
#include "settings/settings.h"
#include "station/alive_mark.h"
#include "station/feed_intake.h"
#include "station/retry_report.h"
#include "station/startup_environment.h"
#include "text/thread_check.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

namespace qvt {

class Station : public QObject {
    Q_OBJECT
public:
    explicit Station(StartupEnvironment env, QObject *parent = nullptr);
    ~Station() override;

    // How the start-up went. Running: the listener is open, and the database is connected or
    // tried again until it answers. ConfigFault: a setting stopped it (main.ini unreadable, the
    // feed port out of range, allow, tls or tls_ca unreadable). Failed: the listener could not
    // open. start_failure() says why for the last two.
    enum class Started { Running, ConfigFault, Failed };

    // Start-up begins here: main.ini beside the executable, every problem in it logged.
    Settings read_settings_file();
    // Then the rest of start-up: the status, the listener, the database. A port that is not an integer
    // throws ConvertError once the status is reset.
    Started start(const Settings &settings);
    QString start_failure() const { return start_failure_; }
    // Writes the settings a person has edited; throws IniWriteError.
    void save_settings(const Settings &settings);
    // Logs once what ends the run (a signal, the window's button), before the shutdown.
    void stopping(QStringView cause);
    // The shutdown sequence, once: save the log when asked, then the last statements, all
    // within the environment's shutdown bound. Open feed connections are then dropped.
    void shutdown(bool save_log);

    // Runs a handler; an error it does not deal with goes to error_reported.
    void guarded(const std::function<void()> &handler);

    // The settings the start-up used, and what the station was given to run in.
    const Settings &started_settings() const { return started_; }
    const StartupEnvironment &environment() const { return env_; }

    void set_use_history(bool on) { use_history_ = on; }
    bool use_history() const { return use_history_; }

    void add_log(QStringView text) { event_log.add_log(text); }

    // The listener, its handlers, and what the feed has said so far.
    FeedIntake &feed() { return feed_; }
    const FeedIntake &feed() const { return feed_; }

    bool database_started() const { return bool(worker_); } // start-up reached the database step
    bool database_ready() const { return database_ready_; } // and connected there
    EventLog event_log;

signals:
    void error_reported(const QString &message);

private:
    friend class StationProbe; // tests and benchmarks: what is held, and a wait for the database

    // Takes what the worker has reported so far, without waiting for the event loop.
    void take_reports();
    bool apply_allow_list(const QByteArray &allow);
    Started open_listener(const QByteArray &port_text);
    void log_listening(const Settings &settings);
    Started fail_start(Started how, const QString &line);
    void report_retry(const DbError &error);
    void check_schema_once();
    bool open_database(const Settings &settings);
    void start_worker(bool database_down, qint64 alive_ms);
    qint64 post_journal(); // the last moment among the journal's records, or 0
    static QByteArray journal_target(const DbSettings &database);
    MirrorEvent step_now(MirrorEvent::Kind kind) const; // the program's own steps
    void post(const FeedMessage &message);
    void note_alive();
    void write_alive(const AliveMark::Note &note);
    // The last run's note: how it ended, logged, and the moment to close what it left open.
    qint64 last_alive_moment();
    void log_crash(qint64 alive_ms);
    void log_drained(const DbWorker::Drained &drained);

    StartupEnvironment env_;
    FeedIntake feed_;
    Settings started_;
    std::unique_ptr<Connection> ZConnection1; // the database connection; the worker's once it runs
    WorkerReports reports_;
    std::unique_ptr<DbWorker> worker_;
    bool database_ready_ = false;
    bool use_history_ = false;
    bool shut_down_ = false;
    bool stop_logged_ = false;
    AliveMark alive_{QString()};
    QTimer alive_timer_;
    bool alive_failed_ = false;
    QString start_failure_;
    RetryReport retry_report_;    // the worker's own once it runs
    bool schema_checked_ = false; // the same
    ThreadCheck thread_check_;    // the main thread
};

} // namespace qvt
