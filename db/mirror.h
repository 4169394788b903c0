#pragma once
// The mirror of the game server: what the feed says goes into the database (pilots online, the
// mission now loaded, optionally each pilot's flight records), into the status the window
// shows, and into the event log. It owns the state that lives as long as the program does, and
// runs on the database worker's thread; what it has to say leaves through MirrorReports.
//
// An event's statements can be cut short by an outage. Each event therefore carries its
// Progress: the statements already done are not run again when the event is replayed, and
// what the event reports (count, mission, log line) is reported exactly once, at its first try.
#include "db/connection.h"
#include "feed/feed_event.h"

#include <QByteArray>
#include <QSet>
#include <cstdint>
#include <stdexcept>

// What the mirror tells the program, in the order of the events.
class MirrorReports {
public:
    virtual ~MirrorReports() = default;
    virtual void logged(const QByteArray &text) = 0; // one log line, Windows-1251, no stamp
    virtual void players_changed(std::int32_t players) = 0;
    virtual void mission_changed(const QByteArray &mission) = 0;
    virtual void online_changed(bool online) = 0;
};

// The database cannot be reached: the event that met it is not done, and waits.
class DbOutage : public std::runtime_error {
public:
    explicit DbOutage(const DbError &cause) : std::runtime_error(cause.what()), code(cause.code()) {}
    unsigned code;
};

class Mirror {
public:
    struct Progress {
        std::uint8_t step = 0; // statements of the event already done
        bool reported = false; // its count, mission and log line are out
        bool is_new = false;   // a join that added the pilot (rather than changed a pilot)
        bool closed = false;   // the flight records it closed are closed
    };

    Mirror(Connection &connection, MirrorReports &reports);

    // Runs the event's statements from where progress says and reports it once. Throws DbOutage,
    // with progress saying what is left, when the database cannot be reached.
    void apply(const FeedEvent &event, Progress &progress);
    // Reports an event that has to wait for the database as it would have been reported, from
    // what the mirror knows of who is online; no statement runs.
    void report_held(const FeedEvent &event, Progress &progress);

    std::int32_t players() const { return players_; }
    QByteArray mission() const { return mission_; }
    bool online() const { return online_; }

private:
    // The operations, each named as the program's users know them.
    void analise_message(const FeedEvent &event, Progress &progress);
    void add_pilot_online(const FeedEvent &event, Progress &progress);
    void delete_pilot_online(const FeedEvent &event, Progress &progress);
    void get_mission_name(const FeedEvent &event, Progress &progress);
    void on_connected(const FeedEvent &event, Progress &progress);
    void on_disconnected(const FeedEvent &event, Progress &progress);
    void on_startup(Progress &progress);
    void on_shutdown(const FeedEvent &event, Progress &progress);
    void clear_mission();
    void empty_roster();
    void insert_history(const FeedEvent &event);
    bool update_history(const FeedEvent &event);
    void delete_history(const FeedEvent &event);
    bool close_all_history(const FeedEvent &event);
    void prune_all_history();

    // The event's own reports, after its statements (or in their place while they wait).
    void report_join(const FeedEvent &event, Progress &progress);
    void report_leave(const FeedEvent &event, Progress &progress);
    void report_disconnected(Progress &progress);

    // Runs a statement whose failure changes nothing for the caller; false when it failed.
    // A failure of the connection itself throws DbOutage instead.
    bool quietly(std::string_view sql, std::initializer_list<QByteArrayView> values = {});
    // The server's date and time of day when the event arrived.
    QByteArray server_moment(const FeedEvent &event);  // "YYYY-MM-DD HH:MM:SS"
    QByteArray closing_moment(const FeedEvent &event); // the moment a record closes; never 00:00:00
    void set_players(std::int32_t players);

    Connection &connection_;
    MirrorReports &reports_;
    std::int32_t players_ = 0;
    QByteArray mission_ = "None";
    bool online_ = false;
    QSet<QByteArray> roster_; // who is online as far as the feed has said
};
