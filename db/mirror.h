#pragma once
// The mirror of the game server in the database: what the feed says goes into the tables of
// pilots online, of the mission now loaded and, optionally, of each pilot's flight records.
// It runs on the database worker's thread; what the window shows comes from ServerStatus, on
// the thread that reads the feed, so the mirror reports only what goes wrong with the tables.
//
// Every event's statements may run again from the start, any number of times, and leave the
// tables as one run would: an event whose answer was lost with the connection, a transaction
// whose COMMIT went unanswered, or a journal replayed twice are simply written again. An
// event's identity is its moment and its pilot: a flight opens only if no flight of that pilot
// opened at that moment, and a close only touches the pilot's open flights that opened at or
// before the moment of the event, so it never moves a flight back in time nor ends a flight
// that began after it.
#include "db/connection.h"
#include "db/mirror_event.h"
#include "db/mirror_reports.h"
#include "db/pilot_totals.h"
#include "db/pulse.h"
#include "db/statement_batch.h"
#include "text/thread_check.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <cstdint>
#include <map>
#include <set>

namespace qvt {

class Mirror {
public:
    Mirror(Connection &connection, MirrorReports &reports);

    // Runs the event's statements. Throws DbOutage when the database cannot be reached; the
    // event may then be run again from the start.
    void apply(const MirrorEvent &event);
    // Inside a transaction of several events, statements are queued to go together with the
    // COMMIT (Connection::queue), runs of feed events as multi-row statements (StatementBatch),
    // and any failed statement throws GroupFailed. The totals of the pilots whose flights the
    // group closed are summed once each, at its end. set_in_group(false) gives a group up.
    void set_in_group(bool in_group);
    // Queues what the group still holds and its recount, before its COMMIT; the group is over.
    // Throws GroupFailed or DbOutage.
    void end_group();
    // The worker's thread, once it runs: from then on only it applies events.
    void bind_here() { thread_check_.bind_here(); }

private:
    // The operations, each named as the program's users know them.
    void add_pilot_online(const MirrorEvent &event);
    void delete_pilot_online(const MirrorEvent &event);
    void set_mission(const MirrorEvent &event);         // and starts its run
    void end_runs_and_period(const MirrorEvent &event); // the game server's, or the program's, end
    void on_connected(const MirrorEvent &event);
    void on_disconnected(const MirrorEvent &event);
    void on_startup();
    void on_shutdown(const MirrorEvent &event);
    void close_left_flights(const MirrorEvent &event);
    void clear_mission();
    void empty_roster();
    void insert_history(const MirrorEvent &event);
    void update_history(const MirrorEvent &event); // closes the pilot's open flights, then prunes
    void close_all_history(const MirrorEvent &event);
    void check_journal_server(const MirrorEvent &event);
    // Recomputes the pilots' rows of pilot_totals, and the figures of the runs their flights
    // began in, after their flights closed at `moment` and were pruned: at once for a lone event,
    // at the end of a group.
    // `run_ms` is the run of the closed flights when the event tells it (MirrorEvent::
    // recount_run_ms); otherwise the runs are found from the flights that ended at `moment`.
    void recount_pilots(const QSet<QByteArray> &names, const QByteArray &moment, std::int64_t run_ms = -1);
    void recount_run(std::int64_t run_ms);
    // The pilots online after the event go into its minute of the pulse and raise its run's peak:
    // at once for a lone event, in one statement for each at the end of a group.
    void note_online(const MirrorEvent &event);
    void write_minutes(const pulse::Minutes &minutes);
    void write_peak(std::int64_t run_ms, std::int32_t online);
    // Runs the statements at once, or queues them in a group.
    void run_bound(const std::vector<pilot_totals::Bound> &statements);
    // Marks a new session as the mirror's (pilot_totals::mirror_session_sql).
    void tag_session();
    // The pilots with a flight open now, and those whose flights closed at `moment` (a close
    // that was written while its recount was lost).
    QSet<QByteArray> pilots_with_open_flights();
    QSet<QByteArray> pilots_closed_at(const QByteArray &moment);

    // Sends a statement: at once alone; in a group held in its run of feed events when the run
    // takes it, else queued after the run. Throws DbError.
    void send(std::string_view sql, std::initializer_list<QByteArrayView> values);
    // Runs a statement whose failure changes nothing for the caller; false when it failed.
    // A failure of the connection itself throws DbOutage instead.
    bool quietly(std::string_view sql, std::initializer_list<QByteArrayView> values = {});
    // A statement of the tables and columns this version added (mission runs, sides, the pulse),
    // as quietly; false when it failed. A database whose account could not add them gets its
    // flights as before, and no more of these once a lone event has met their absence.
    bool newer(std::string_view sql, std::initializer_list<QByteArrayView> values = {});
    bool behind_schema(std::string_view sql, const DbError &error);
    // What a failed statement means: an outage, a group given up, or (absorbed) nothing.
    void absorb(std::string_view sql, const DbError &error) const;
    // Sends what a group has queued: what follows reads answers of its own.
    void answered_at_once();
    std::int64_t count(std::string_view sql, std::initializer_list<QByteArrayView> values = {});
    QSet<QByteArray> names(std::string_view sql, std::initializer_list<QByteArrayView> values = {});
    // The server's date and time of day when the event arrived: "YYYY-MM-DD HH:MM:SS".
    QByteArray server_moment(const MirrorEvent &event) { return server_moment_at(event.at_ms); }
    QByteArray server_moment_at(std::int64_t ms);
    QByteArray closing_moment(const MirrorEvent &event); // the moment a record closes; never 00:00:00

    Connection &connection_;
    MirrorReports &reports_;
    bool in_group_ = false;
    bool queueing_ = false;
    bool totals_missing_ = false; // the database has no pilot_totals: it is not recounted
    bool schema_behind_ = false;  // it lacks what this version added
    StatementBatch batch_;
    std::vector<pilot_totals::Close> group_closes_;    // the group's closes, for its recount
    std::map<std::int64_t, std::int32_t> group_peaks_; // each run's most pilots online in the group
    pulse::Minutes group_minutes_;
    std::set<std::int64_t> group_runs_;                 // runs whose flights the group closed
    std::vector<pilot_totals::Close> group_run_closes_; // closes whose run is not known
    std::uint64_t tagged_session_ = 0;
    ThreadCheck thread_check_;
};

// The server's moment as the DATE and TIME columns take it, from milliseconds since the epoch.
QByteArray format_moment(std::int64_t ms);

} // namespace qvt
