#include "db/mirror.h"

#include "text/bytes.h"
#include "text/cp1251.h"

#include <QDateTime>
#include <mysqld_error.h>

namespace {

// Feed fields in a log line: one message, one line, whatever bytes it carried.
QByteArray shown(QByteArrayView field) { return bytes(printable_field(chars(field))).toByteArray(); }

} // namespace

namespace {

// A flight's length runs from its date and start to the moment it closed, so a flight across
// midnight keeps its true length; it is held within the TIME type's range so that storing it
// cannot fail.
constexpr auto length_until_bound_moment =
    "SEC_TO_TIME(GREATEST(-3020399, LEAST(3020399, TIMESTAMPDIFF(SECOND, TIMESTAMP(`date`, time_in), ?))))";

const std::string close_pilot_sql = std::string("UPDATE history SET time_out=?, time_sum=") +
                                    length_until_bound_moment + " WHERE name=? AND time_out='00:00:00';";
const std::string close_all_sql =
    std::string("UPDATE history SET time_out=?, time_sum=") + length_until_bound_moment + " WHERE time_out='00:00:00';";

// Statements already done are skipped when an event is replayed after an outage.
template <class Run> void step(Mirror::Progress &progress, std::uint8_t number, Run &&run)
{
    if (progress.step > number)
        return;
    run();
    progress.step = std::uint8_t(number + 1);
}

void trace_absorbed(std::string_view sql, const DbError &error)
{
    // The statement as written: its values came from the feed and stay out of the trace.
    qCDebug(absorbed_db_errors).noquote()
        << "absorbed" << error.code() << error.what() << "in" << QByteArrayView(sql.data(), qsizetype(sql.size()));
}

} // namespace

Mirror::Mirror(Connection &connection, MirrorReports &reports) : connection_(connection), reports_(reports) {}

bool Mirror::quietly(std::string_view sql, std::initializer_list<QByteArrayView> values)
{
    try {
        connection_.execute(sql, values);
        return true;
    } catch (const DbError &error) {
        if (is_connection_error(error.code()))
            throw DbOutage(error);
        trace_absorbed(sql, error);
        return false;
    }
}

QByteArray Mirror::server_moment(const FeedEvent &event)
{
    std::int64_t offset = 0;
    try {
        offset = connection_.server_clock_offset_ms();
    } catch (const DbError &error) {
        if (is_connection_error(error.code()))
            throw DbOutage(error);
        // A server that will not tell its time still gets ours.
    }
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(event.at_ms + offset, Qt::UTC);
    return moment.toString("yyyy-MM-dd HH:mm:ss").toLatin1();
}

QByteArray Mirror::closing_moment(const FeedEvent &event)
{
    // A record is open while its time_out is 00:00:00: one that closed at midnight sharp would
    // stay open and be closed again, hours later, at the pilot's next leave. It closes a second
    // later instead.
    QByteArray moment = server_moment(event);
    if (moment.endsWith(" 00:00:00"))
        moment[moment.size() - 1] = '1';
    return moment;
}

void Mirror::set_players(std::int32_t players)
{
    players_ = players;
    reports_.players_changed(players_);
}

void Mirror::apply(const FeedEvent &event, Progress &progress)
{
    try {
        switch (event.kind) {
        case FeedEvent::Kind::Connected: on_connected(event, progress); break;
        case FeedEvent::Kind::Disconnected: on_disconnected(event, progress); break;
        case FeedEvent::Kind::Mission: get_mission_name(event, progress); break;
        case FeedEvent::Kind::Join:
        case FeedEvent::Kind::Leave: analise_message(event, progress); break;
        case FeedEvent::Kind::Rejected: report_held(event, progress); break;
        case FeedEvent::Kind::HistoryOpen: step(progress, 0, [&] { insert_history(event); }); break;
        case FeedEvent::Kind::HistoryClose:
            step(progress, 0, [&] { progress.closed = update_history(event); });
            if (progress.closed)
                step(progress, 1, [&] { delete_history(event); });
            break;
        case FeedEvent::Kind::HistoryCloseAll:
            step(progress, 0, [&] { progress.closed = close_all_history(event); });
            if (progress.closed)
                step(progress, 1, [&] { prune_all_history(); });
            break;
        case FeedEvent::Kind::Startup: on_startup(progress); break;
        case FeedEvent::Kind::Shutdown: on_shutdown(event, progress); break;
        }
    } catch (const DbOutage &) {
        report_held(event, progress);
        throw;
    }
}

void Mirror::report_held(const FeedEvent &event, Progress &progress)
{
    if (progress.reported)
        return;
    switch (event.kind) {
    case FeedEvent::Kind::Connected: on_connected(event, progress); break;
    case FeedEvent::Kind::Disconnected: report_disconnected(progress); break;
    case FeedEvent::Kind::Mission:
        mission_ = event.text;
        reports_.mission_changed(mission_);
        reports_.logged(ru("Загружена миссия ") + shown(mission_));
        break;
    case FeedEvent::Kind::Join: report_join(event, progress); break;
    case FeedEvent::Kind::Leave: report_leave(event, progress); break;
    case FeedEvent::Kind::Rejected: reports_.logged(event.text); break;
    default: break;
    }
    progress.reported = true;
}

void Mirror::on_connected(const FeedEvent &event, Progress &progress)
{
    online_ = true;
    reports_.online_changed(true);
    reports_.logged(ru("Соединение с сервером ") + shown(event.text) +
                    ru(" успешно установлено, начало передачи данных..."));
    progress.reported = true;
}

void Mirror::report_disconnected(Progress &progress)
{
    if (progress.reported)
        return;
    online_ = false;
    reports_.online_changed(false);
    mission_ = "None";
    reports_.mission_changed(mission_);
    roster_.clear();
    set_players(0);
    reports_.logged(ru("Соединение прервано (сервер отключился или меняет миссию)"));
    progress.reported = true;
}

void Mirror::on_disconnected(const FeedEvent &event, Progress &progress)
{
    report_disconnected(progress);
    step(progress, 0, [&] { empty_roster(); });
    step(progress, 1, [&] { clear_mission(); });
    if (event.history) {
        step(progress, 2, [&] { progress.closed = close_all_history(event); });
        if (progress.closed)
            step(progress, 3, [&] { prune_all_history(); });
    }
}

void Mirror::on_startup(Progress &progress)
{
    // Rows left by a crash would make a returning pilot's join look like a change of aircraft
    // and keep the count short: nobody is online until the game server says so.
    step(progress, 0, [&] { empty_roster(); });
    step(progress, 1, [&] { clear_mission(); });
}

void Mirror::on_shutdown(const FeedEvent &event, Progress &progress)
{
    // Records left open now would close hours after a restart with a false length.
    if (event.history) {
        step(progress, 0, [&] { progress.closed = close_all_history(event); });
        if (progress.closed)
            step(progress, 1, [&] { prune_all_history(); });
    }
    step(progress, 2, [&] { empty_roster(); });
    step(progress, 3, [&] { clear_mission(); });
}

void Mirror::analise_message(const FeedEvent &event, Progress &progress)
{
    if (event.kind == FeedEvent::Kind::Join)
        add_pilot_online(event, progress);
    else
        delete_pilot_online(event, progress);
}

void Mirror::add_pilot_online(const FeedEvent &event, Progress &progress)
{
    const QByteArrayView name = bytes(event.pilot.name.view());
    const QByteArrayView aircraft = bytes(event.pilot.aircraft.view());
    const QByteArrayView coalition = bytes(coalitions[event.coalition]);
    step(progress, 0, [&] {
        try {
            connection_.execute("INSERT INTO online VALUES (?, ?, ?);", {name, coalition, aircraft});
            progress.is_new = true;
        } catch (const DbError &error) {
            if (is_connection_error(error.code()))
                throw DbOutage(error);
            // Normally the pilot is already online and changed coalition or aircraft.
            if (error.code() != ER_DUP_ENTRY)
                trace_absorbed("INSERT INTO online VALUES (?, ?, ?);", error);
            progress.is_new = false;
            quietly("UPDATE online SET coalition=?, aircraft=? WHERE name=?;", {coalition, aircraft, name});
        }
    });
    if (event.history) {
        if (!progress.is_new) {
            step(progress, 1, [&] { progress.closed = update_history(event); });
            if (progress.closed)
                step(progress, 2, [&] { delete_history(event); });
        }
        step(progress, 3, [&] { insert_history(event); });
    }
    report_join(event, progress);
}

void Mirror::report_join(const FeedEvent &event, Progress &progress)
{
    if (progress.reported)
        return;
    const QByteArray name = bytes(event.pilot.name.view()).toByteArray();
    // Before its insert has run, a join is new when the pilot is not online as far as we know.
    const bool is_new = progress.step > 0 ? progress.is_new : !roster_.contains(name);
    if (is_new)
        ++players_;
    roster_.insert(name);
    reports_.players_changed(players_);
    reports_.logged(shown(name) + ru(" зашел за ") + bytes(coalitions[event.coalition]).toByteArray() + ru(" на ") +
                    shown(bytes(event.pilot.aircraft.view())));
    progress.reported = true;
}

void Mirror::delete_pilot_online(const FeedEvent &event, Progress &progress)
{
    // Only a pilot who was really in the table lowers the count, so it never goes below the
    // pilots we hold.
    step(progress, 0, [&] {
        progress.is_new = quietly("DELETE FROM online WHERE name=?;", {bytes(event.pilot.name.view())}) &&
                          connection_.affected_rows() > 0;
    });
    if (event.history) {
        step(progress, 1, [&] { progress.closed = update_history(event); });
        if (progress.closed)
            step(progress, 2, [&] { delete_history(event); });
    }
    report_leave(event, progress);
}

void Mirror::report_leave(const FeedEvent &event, Progress &progress)
{
    if (progress.reported)
        return;
    const QByteArray name = bytes(event.pilot.name.view()).toByteArray();
    const bool removed = progress.step > 0 ? progress.is_new : roster_.contains(name);
    roster_.remove(name);
    set_players(removed ? players_ - 1 : players_);
    reports_.logged(shown(name) + ru(" отключился (или зашел за зрителя)"));
    progress.reported = true;
}

void Mirror::get_mission_name(const FeedEvent &event, Progress &progress)
{
    step(progress, 0, [&] { clear_mission(); });
    step(progress, 1, [&] { quietly("INSERT INTO cur_mission VALUES (?);", {event.text}); });
    report_held(event, progress);
}

void Mirror::clear_mission()
{
    if (!quietly("DELETE FROM cur_mission;"))
        reports_.logged(ru("Mysql-error: Не могу очистить текущую миссию"));
}

void Mirror::empty_roster() { quietly("DELETE FROM online;"); }

void Mirror::insert_history(const FeedEvent &event)
{
    const QByteArray moment = server_moment(event);
    const QByteArrayView name = bytes(event.pilot.name.view());
    // A statement whose answer was lost with the connection may have run all the same: written
    // again after the outage, the same flight must not open twice.
    quietly("INSERT INTO history SELECT 0, ?, ?, ?, ?, '00:00:00', '00:00:00' FROM DUAL WHERE NOT EXISTS "
            "(SELECT 1 FROM history WHERE name=? AND `date`=? AND time_in=? AND time_out='00:00:00');",
            {moment.left(10), name, bytes(event.pilot.aircraft.view()), moment.mid(11), name, moment.left(10),
             moment.mid(11)});
}

bool Mirror::update_history(const FeedEvent &event)
{
    const QByteArray moment = closing_moment(event);
    return quietly(close_pilot_sql, {moment.mid(11), moment, bytes(event.pilot.name.view())});
}

void Mirror::delete_history(const FeedEvent &event)
{
    // Open records (time_out 00:00:00) have no length yet, whatever time_sum says.
    quietly("DELETE FROM history WHERE name=? AND time_out<>'00:00:00' AND time_sum<'00:02:00';",
            {bytes(event.pilot.name.view())});
}

bool Mirror::close_all_history(const FeedEvent &event)
{
    const QByteArray moment = closing_moment(event);
    return quietly(close_all_sql, {moment.mid(11), moment});
}

void Mirror::prune_all_history() { quietly("DELETE FROM history WHERE time_out<>'00:00:00' AND time_sum<'00:02:00';"); }
