#pragma once
// The mirror of the game server: what the feed says goes into the database (pilots online, the
// mission now loaded, optionally each pilot's flight records), into the status the window
// shows, and into the event log. It owns the state that lives as long as the program does.
#include "db/connection.h"
#include "feed/pilot_info.h"

#include <QByteArray>
#include <QObject>
#include <cstdint>

class EventLog;

class Mirror : public QObject {
    Q_OBJECT
public:
    Mirror(Connection &connection, EventLog &log, QObject *parent = nullptr);

    std::int32_t players() const { return players_; }
    QByteArray mission() const { return mission_; }
    bool online() const { return online_; }
    const TPilotInfo &last_pilot() const { return last_pilot_; }

    bool use_history() const { return use_history_; }
    void set_use_history(bool on) { use_history_ = on; }

    // Back to "no mission, nobody online", as at start-up and after a disconnection.
    void reset_status();

    // The feed's three events. A text that must hold an integer and does not throws
    // ConvertError out of on_text, before anything has changed.
    void on_connected(QByteArrayView host);
    void on_text(QByteArrayView text);
    void on_disconnected();
    // The program's last statements before it ends.
    void on_shutdown();

    // Decoded messages.
    void analise_message(TPilotInfo info);
    void add_pilot_online(TPilotInfo info);
    void delete_pilot_online(TPilotInfo info);
    void get_mission_name(QByteArrayView text);

    // Tables.
    void clear_mission();
    void empty_roster();
    void insert_history(const TPilotInfo &info);
    void update_history(const TPilotInfo &info);
    void delete_history(const TPilotInfo &info);
    void close_all_history();

signals:
    void players_changed(std::int32_t players);
    void mission_changed(const QByteArray &mission);
    void online_changed(bool online);

private:
    // Runs a statement whose failure changes nothing for the caller; false when it failed.
    bool quietly(std::string_view sql, std::initializer_list<QByteArrayView> values = {});
    void reject(const char *what_utf8, QByteArrayView text);
    void set_players(std::int32_t players);

    Connection &connection_;
    EventLog &log_;
    std::int32_t players_ = 0;
    QByteArray mission_ = "None";
    bool online_ = false;
    bool use_history_ = false;
    TPilotInfo last_pilot_;
};
