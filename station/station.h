#pragma once
// The program without its window: the start-up and shutdown sequences, the feed's handlers and
// the state they keep. The main window and the headless runner both drive one Station and show
// what it reports; neither repeats its work.
//
// The feed is read, decoded and shown (ServerStatus: the count, the mission, the server state
// and the log lines) on this (the main) thread, then handed to the database worker as typed
// events; what the worker has to say comes back in event order as log lines. Nothing here waits for a person: an error
// that would interrupt a handler is handed to error_reported and the handler returns at once.
#include "db/db_worker.h"
#include "db/retry_report.h"
#include "db/worker_reports.h"
#include "feed/feed_listener.h"
#include "feed/refusal_log.h"
#include "feed/server_status.h"
#include "log/event_log.h"
#include "settings/settings.h"
#include "station/alive_mark.h"
#include "station/startup_environment.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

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
    QByteArray start_failure() const { return start_failure_; } // Windows-1251
    // Writes the settings a person has edited; throws IniWriteError.
    void save_settings(const Settings &settings);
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

    // The listener's events.
    void skyvex_connected(const QByteArray &host);
    void skyvex_read(const QByteArray &text);
    void skyvex_disconnect();
    void skyvex_broken(const QString &error);

    void add_log(QByteArrayView text) { event_log.add_log(text); }

    // The refused connections not logged this minute (tests).
    std::uint64_t unlogged_refusals() const { return refusals_.unlogged(); }

    // What the feed has said so far.
    std::int32_t players() const { return status_.players(); }
    QByteArray mission() const { return status_.mission(); }
    bool online() const { return status_.online(); }
    QList<OnlinePilot> roster() const { return status_.roster(); }
    // Texts that held several messages and were split (metrics).
    std::uint64_t split_texts() const { return split_texts_; }

    bool database_started() const { return bool(worker_); } // start-up reached the database step
    bool database_ready() const { return database_ready_; } // and connected there
    // Events posted but not yet written because the database is away (tests, benchmarks).
    std::size_t held_events() const { return worker_ ? worker_->held_count() : 0; }
    // Takes what the worker has reported so far, without waiting for the event loop.
    void take_reports();
    // Waits until every event so far is written (or held) and its reports taken. For tests and
    // benchmarks only: the program never waits on the database while it runs.
    bool wait_for_database(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    EventLog event_log;
    FeedListener server; // the game server's listener

signals:
    void players_changed(std::int32_t players);
    void mission_changed(const QByteArray &mission);
    void online_changed(bool online);
    void roster_changed(const QList<OnlinePilot> &roster);
    // Each text of the feed as decoded (a mission, a join, a leave or a rejected text), before
    // the database has seen it.
    void decoded(const FeedMessage &message);
    void error_reported(const QString &message);

private:
    bool apply_allow_list(const QByteArray &allow);
    Started open_listener(const QByteArray &port_text);
    Started fail_start(Started how, const QByteArray &line);
    void report_retry(const DbError &error);
    void check_schema_once();
    bool open_database(const Settings &settings);
    void start_worker(bool database_down);
    qint64 post_journal(); // the last moment among the journal's records, or 0
    static QByteArray journal_target(const DbSettings &database);
    FeedMessage message_now(FeedMessage::Kind kind) const;
    MirrorEvent step_now(MirrorEvent::Kind kind) const; // the program's own steps
    void post(const FeedMessage &message);
    void show_status(std::int32_t players, const QByteArray &mission);
    void feed_one(QByteArrayView text);
    void note_alive();
    qint64 last_alive_moment();
    // What the feed's events change, shown at once.
    struct Shown final : StatusReports {
        explicit Shown(Station &station) : station(station) {}
        Station &station;
        void logged(const QByteArray &text) override { station.add_log(text); }
        void players_changed(std::int32_t players) override
        {
            station.env_.metrics->set_players(players);
            emit station.players_changed(players);
        }
        void mission_changed(const QByteArray &mission) override { emit station.mission_changed(mission); }
        void online_changed(bool online) override
        {
            station.env_.metrics->set_game_online(online, station.env_.wall_clock());
            emit station.online_changed(online);
        }
        void roster_changed(const QList<OnlinePilot> &roster) override { emit station.roster_changed(roster); }
    };
    void log_drained(const DbWorker::Drained &drained);

    StartupEnvironment env_;
    Settings started_;
    std::unique_ptr<Connection> ZConnection1; // the database connection; the worker's once it runs
    WorkerReports reports_;
    std::unique_ptr<DbWorker> worker_;
    bool database_ready_ = false;
    bool use_history_ = false;
    bool shut_down_ = false;
    Shown shown_{*this};
    ServerStatus status_{shown_};
    std::uint64_t split_texts_ = 0;
    AliveMark alive_{QString()};
    QTimer alive_timer_;
    bool alive_failed_ = false;
    RefusalLog refusals_{server, [this](const QByteArray &line) { add_log(line); }};
    QByteArray start_failure_;
    RetryReport retry_report_;    // the worker's own once it runs
    bool schema_checked_ = false; // the same
};
