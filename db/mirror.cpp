#include "db/mirror.h"

#include "db/db_outage.h"
#include "db/foreign_journal.h"
#include "db/group_failed.h"
#include "db/pilot_totals.h"
#include "db/pulse.h"
#include "db/run_totals.h"
#include "db/table_sql.h"
#include "text/bytes.h"

#include <chrono>
#include <mysqld_error.h>

namespace qvt {

using namespace Qt::StringLiterals;

using namespace table_sql;

namespace {

void trace_absorbed(std::string_view sql, const DbError &error)
{
    // The statement as written: its values came from the feed and stay out of the trace.
    qCDebug(absorbed_db_errors).noquote()
        << "absorbed" << error.code() << error.what() << "in" << QByteArrayView(sql.data(), qsizetype(sql.size()));
}

} // namespace

QByteArray format_moment(std::int64_t ms)
{
    using namespace std::chrono;
    const sys_time<milliseconds> at{milliseconds(ms)};
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(at - day)};
    char text[20];
    const auto put = [&text](int at, unsigned value, int width) {
        for (int i = at + width - 1; i >= at; --i, value /= 10)
            text[i] = char('0' + value % 10);
    };
    put(0, unsigned(int(date.year())), 4);
    text[4] = '-';
    put(5, unsigned(date.month()), 2);
    text[7] = '-';
    put(8, unsigned(date.day()), 2);
    text[10] = ' ';
    put(11, unsigned(time.hours().count()), 2);
    text[13] = ':';
    put(14, unsigned(time.minutes().count()), 2);
    text[16] = ':';
    put(17, unsigned(time.seconds().count()), 2);
    return QByteArray(text, 19);
}

Mirror::Mirror(Connection &connection, MirrorReports &reports) : connection_(connection), reports_(reports) {}

void Mirror::absorb(std::string_view sql, const DbError &error) const
{
    if (is_connection_error(error.code()))
        throw DbOutage(error);
    if (in_group_)
        throw GroupFailed(error.what());
    trace_absorbed(sql, error);
}

void Mirror::send(std::string_view sql, std::initializer_list<QByteArrayView> values)
{
    // In a group nothing waits for an answer: a failure gives the whole group up anyway.
    if (!queueing_) {
        connection_.execute(sql, values);
        return;
    }
    if (!batch_.hold(connection_, sql, values)) {
        batch_.send(connection_);
        connection_.queue(sql, values);
    }
}

bool Mirror::quietly(std::string_view sql, std::initializer_list<QByteArrayView> values)
{
    try {
        send(sql, values);
        return true;
    } catch (const DbError &error) {
        absorb(sql, error);
        return false;
    }
}

std::int64_t Mirror::count(std::string_view sql, std::initializer_list<QByteArrayView> values)
{
    try {
        const std::vector<Row> rows = connection_.select(sql, values);
        return rows.empty() || rows[0].empty() || !rows[0][0] ? 0 : rows[0][0]->toLongLong();
    } catch (const DbError &error) {
        absorb(sql, error);
        return 0;
    }
}

QSet<QByteArray> Mirror::names(std::string_view sql, std::initializer_list<QByteArrayView> values)
{
    QSet<QByteArray> found;
    try {
        for (const Row &row : connection_.select(sql, values))
            if (!row.empty() && row[0])
                found.insert(*row[0]);
    } catch (const DbError &error) {
        absorb(sql, error);
    }
    return found;
}

QByteArray Mirror::server_moment_at(std::int64_t ms)
{
    std::int64_t offset = 0;
    try {
        offset = connection_.server_clock_offset_ms();
    } catch (const DbError &error) {
        if (is_connection_error(error.code()))
            throw DbOutage(error);
        // A server that will not tell its time still gets ours.
    }
    return format_moment(ms + offset);
}

QByteArray Mirror::closing_moment(const MirrorEvent &event)
{
    // A record is open while its time_out is OPEN_TIME_OUT: one that closed at midnight sharp would
    // stay open and be closed again, hours later, at the pilot's next leave. It closes a second
    // later instead.
    QByteArray moment = server_moment(event);
    if (moment.endsWith(" 00:00:00"))
        moment[moment.size() - 1] = '1';
    return moment;
}

void Mirror::set_in_group(bool in_group)
{
    thread_check_.check("Mirror::set_in_group");
    in_group_ = queueing_ = in_group;
    batch_.clear();
    group_closes_.clear();
    group_peaks_.clear();
    group_minutes_.clear();
    group_runs_.clear();
    group_run_closes_.clear();
}

void Mirror::end_group()
{
    thread_check_.check("Mirror::end_group");
    try {
        if (queueing_)
            batch_.send(connection_);
    } catch (const DbError &error) {
        absorb("multi-row statements", error);
    }
    // A close-all of the group has sent what was queued before it: what follows is queued.
    queueing_ = true;
    const std::vector<pilot_totals::Close> closes = std::exchange(group_closes_, {});
    write_minutes(std::exchange(group_minutes_, {}));
    for (const auto &[run_ms, online] : std::exchange(group_peaks_, {}))
        write_peak(run_ms, online);
    for (const std::int64_t run_ms : std::exchange(group_runs_, {}))
        recount_run(run_ms);
    run_bound(run_totals::after_closes(std::exchange(group_run_closes_, {})));
    if (!totals_missing_)
        for (const pilot_totals::Bound &bound : pilot_totals::after_closes(closes)) {
            const std::vector<QByteArrayView> values = bound.views();
            try {
                connection_.queue(std::string_view(bound.sql.constData(), std::size_t(bound.sql.size())), values);
            } catch (const DbError &error) {
                absorb("pilot totals", error);
            }
        }
    in_group_ = queueing_ = false;
}

void Mirror::tag_session()
{
    if (connection_.is_open() && connection_.session() == tagged_session_)
        return;
    try {
        connection_.execute(pilot_totals::mirror_session_sql);
        tagged_session_ = connection_.session();
    } catch (const DbError &error) {
        if (is_connection_error(error.code()))
            throw DbOutage(error);
        trace_absorbed(pilot_totals::mirror_session_sql, error);
    }
}

void Mirror::apply(const MirrorEvent &event)
{
    thread_check_.check("Mirror::apply");
    tag_session();
    switch (event.kind) {
    case MirrorEvent::Kind::Connected: on_connected(event); break;
    case MirrorEvent::Kind::HistoryConnected:
        check_journal_server(event);
        on_connected(event);
        break;
    case MirrorEvent::Kind::Disconnected: on_disconnected(event); break;
    case MirrorEvent::Kind::Mission: set_mission(event); break;
    case MirrorEvent::Kind::Join: add_pilot_online(event); break;
    case MirrorEvent::Kind::Leave: delete_pilot_online(event); break;
    case MirrorEvent::Kind::HistoryOpen:
        check_journal_server(event);
        insert_history(event);
        break;
    case MirrorEvent::Kind::HistoryClose:
        check_journal_server(event);
        update_history(event);
        break;
    case MirrorEvent::Kind::HistoryCloseAll:
        check_journal_server(event);
        close_all_history(event);
        end_runs_and_period(event);
        break;
    case MirrorEvent::Kind::HistoryMission:
        check_journal_server(event);
        set_mission(event);
        break;
    case MirrorEvent::Kind::Startup: on_startup(); break;
    case MirrorEvent::Kind::CloseLeft:
    case MirrorEvent::Kind::HistoryCloseLeft: close_left_flights(event); break;
    case MirrorEvent::Kind::Shutdown: on_shutdown(event); break;
    }
    note_online(event);
}

void Mirror::note_online(const MirrorEvent &event)
{
    using Kind = MirrorEvent::Kind;
    // Nobody is online once the game server or the program has gone, whatever the event says.
    const bool gone = event.kind == Kind::Disconnected || event.kind == Kind::Startup || event.kind == Kind::Shutdown ||
                      event.kind == Kind::HistoryCloseAll;
    const std::int32_t online = gone ? 0 : event.online;
    if (online < 0 || schema_behind_)
        return;
    if (in_group_) {
        pulse::note(group_minutes_, server_moment(event), online);
        if (event.run_ms > 0) {
            std::int32_t &peak = group_peaks_[event.run_ms];
            peak = std::max(peak, online);
        }
        return;
    }
    pulse::Minutes minute;
    pulse::note(minute, server_moment(event), online);
    write_minutes(minute);
    if (event.run_ms > 0)
        write_peak(event.run_ms, online);
}

void Mirror::write_minutes(const pulse::Minutes &minutes)
{
    const pulse::Written written = pulse::write(minutes);
    if (written.sql.isEmpty())
        return;
    run_bound({{written.sql, written.values}});
}

void Mirror::recount_run(std::int64_t run_ms) { newer(run_totals::recount_run_sql, {server_moment_at(run_ms)}); }

void Mirror::write_peak(std::int64_t run_ms, std::int32_t online)
{
    const QByteArray peak = QByteArray::number(std::min(online, run_totals::max_peak));
    newer(run_totals::peak_sql, {peak, server_moment_at(run_ms)});
}

void Mirror::run_bound(const std::vector<pilot_totals::Bound> &statements)
{
    if (schema_behind_)
        return;
    for (const pilot_totals::Bound &bound : statements) {
        const std::string_view sql(bound.sql.constData(), std::size_t(bound.sql.size()));
        const std::vector<QByteArrayView> values = bound.views();
        try {
            if (queueing_) {
                batch_.send(connection_);
                connection_.queue(sql, values);
            } else
                connection_.execute(sql, values);
        } catch (const DbError &error) {
            if (!behind_schema(sql, error))
                absorb(sql, error);
        }
    }
}

bool Mirror::behind_schema(std::string_view sql, const DbError &error)
{
    // Met alone: a group that met it is redone event by event, which finds it out.
    if (in_group_ || (error.code() != ER_NO_SUCH_TABLE && error.code() != ER_BAD_FIELD_ERROR))
        return false;
    trace_absorbed(sql, error);
    schema_behind_ = true;
    return true;
}

bool Mirror::newer(std::string_view sql, std::initializer_list<QByteArrayView> values)
{
    if (schema_behind_)
        return false;
    try {
        send(sql, values);
        return true;
    } catch (const DbError &error) {
        if (!behind_schema(sql, error))
            absorb(sql, error);
        return false;
    }
}

void Mirror::check_journal_server(const MirrorEvent &event)
{
    if (event.server.isEmpty())
        return; // written before any session told which server it was
    QByteArray here;
    try {
        here = connection_.server_identity();
    } catch (const DbError &error) {
        if (is_connection_error(error.code()))
            throw DbOutage(error);
        return;
    }
    if (here != event.server)
        throw ForeignJournal(("written for " + event.server + ", not " + here).toStdString());
}

void Mirror::on_disconnected(const MirrorEvent &event)
{
    empty_roster();
    clear_mission();
    if (event.history)
        close_all_history(event);
    end_runs_and_period(event);
}

void Mirror::on_startup()
{
    // Rows left by a crash would make a returning pilot's join look like a change of aircraft
    // and keep the count short: nobody is online until the game server says so.
    empty_roster();
    clear_mission();
}

void Mirror::on_shutdown(const MirrorEvent &event)
{
    // Records left open now would close hours after a restart with a false length.
    if (event.history)
        close_all_history(event);
    end_runs_and_period(event);
    empty_roster();
    clear_mission();
}

void Mirror::answered_at_once()
{
    if (!queueing_)
        return;
    try {
        batch_.send(connection_);
        connection_.send_queued();
    } catch (const DbError &error) {
        absorb("queued statements", error);
    }
    queueing_ = false;
}

void Mirror::close_left_flights(const MirrorEvent &event)
{
    // Flights still open now were left by a run that ended without its shutdown. None stays
    // open for a later leave or disconnection to end long after the run that knew it: each ends
    // by the last moment that run was known alive, and at its own start when it began after
    // that moment or no moment is known. So does a mission run.
    check_journal_server(event); // a journal's record of a start that never reached the database
    const bool known = event.at_ms > 0;
    static const QByteArray before_any = "1970-01-01 00:00:01";
    const QByteArray moment = known ? closing_moment(event) : before_any;
    newer(end_left_runs_sql, {moment});
    newer(pulse::end_left_periods_sql, {moment});
    if (!event.history)
        return;
    // The counts for the log are read here, after what the group has queued so far.
    answered_at_once();
    const std::int64_t later = known ? count(open_after_sql, {moment}) : 0;
    QSet<QByteArray> pilots = pilots_with_open_flights();
    if (!quietly(close_left_sql, {moment, QByteArrayView(moment).sliced(11), moment}))
        return;
    const auto closed = std::int64_t(connection_.affected_rows());
    quietly(prune_all_sql);
    recount_pilots(pilots.unite(pilots_closed_at(moment)), moment);
    if (closed == 0)
        return;
    const QString left = u"Полеты, оставшиеся открытыми после прошлого запуска, "_s;
    const QString own_start = u"закрыты временем своего начала и удалены"_s;
    if (!known) {
        reports_.logged(left + own_start + u" (время последней работы программы неизвестно): "_s +
                        QString::number(closed));
        return;
    }
    QString line = left + u"закрыты временем последней работы программы ("_s + QLatin1String(moment) + u"): "_s +
                   QString::number(closed);
    if (later > 0)
        line += u"; из них начатые позже "_s + own_start + u": "_s + QString::number(later);
    reports_.logged(line);
}

void Mirror::add_pilot_online(const MirrorEvent &event)
{
    const QByteArrayView name = bytes(event.pilot.name.view());
    const QByteArrayView aircraft = bytes(event.pilot.aircraft.view());
    const QByteArrayView coalition = bytes(coalitions[event.coalition]);
    if (event.history) {
        const QByteArray moment = closing_moment(event);
        // The prune never runs after a failed close: it could take a flight whose close is lost.
        if (quietly(close_pilot_sql, {QByteArrayView(moment).sliced(11), moment, name, moment})) {
            quietly(prune_pilot_sql, {name});
            recount_pilots({name.toByteArray()}, moment, event.recount_run_ms);
        }
    }
    quietly(join_sql, {name, coalition, aircraft});
    if (event.history)
        insert_history(event);
}

void Mirror::delete_pilot_online(const MirrorEvent &event)
{
    quietly(leave_sql, {bytes(event.pilot.name.view())});
    if (event.history)
        update_history(event);
}

void Mirror::set_mission(const MirrorEvent &event)
{
    if (event.kind == MirrorEvent::Kind::Mission) {
        clear_mission();
        quietly(mission_sql, {event.text});
    }
    const QByteArray moment = server_moment(event);
    const QByteArrayView name = QByteArrayView(event.text).first(std::min(event.text.size(), max_mission_bytes));
    newer(end_runs_before_sql, {moment, moment});
    newer(start_run_sql, {name, moment});
}

void Mirror::end_runs_and_period(const MirrorEvent &event)
{
    const QByteArray moment = server_moment(event);
    newer(end_runs_sql, {moment, moment});
    newer(pulse::end_periods_sql, {moment, moment});
}

void Mirror::on_connected(const MirrorEvent &event)
{
    const QByteArray moment = server_moment(event);
    newer(pulse::end_periods_before_sql, {moment, moment});
    newer(pulse::open_period_sql, {moment});
}

void Mirror::clear_mission()
{
    if (!quietly(clear_mission_sql)) {
        reports_.logged(u"Mysql-error: Не могу очистить текущую миссию"_s);
    }
}

void Mirror::empty_roster() { quietly(empty_roster_sql); }

void Mirror::insert_history(const MirrorEvent &event)
{
    const QByteArray moment = server_moment(event);
    const QByteArrayView name = bytes(event.pilot.name.view());
    const QByteArrayView date = QByteArrayView(moment).first(10), time = QByteArrayView(moment).sliced(11);
    const QByteArray side =
        event.coalition == MirrorEvent::unknown_side ? QByteArray() : QByteArray::number(event.coalition);
    const QByteArray run = event.run_ms > 0 ? server_moment_at(event.run_ms) : QByteArray();
    const QByteArrayView aircraft = bytes(event.pilot.aircraft.view());
    if (!schema_behind_ && newer(open_flight_sql, {date, name, aircraft, time, side, run, name, date, time}))
        return;
    if (schema_behind_)
        quietly(older_open_flight_sql, {date, name, aircraft, time, name, date, time});
}

void Mirror::update_history(const MirrorEvent &event)
{
    const QByteArray moment = closing_moment(event);
    const QByteArrayView name = bytes(event.pilot.name.view());
    // The prune never runs after a failed close: it could take a flight whose close is lost.
    if (quietly(close_pilot_sql, {QByteArrayView(moment).sliced(11), moment, name, moment})) {
        quietly(prune_pilot_sql, {name});
        recount_pilots({name.toByteArray()}, moment, event.recount_run_ms);
    }
}

void Mirror::close_all_history(const MirrorEvent &event)
{
    const QByteArray moment = closing_moment(event);
    // Which pilots the close touches is read here, after what the group has queued so far.
    answered_at_once();
    QSet<QByteArray> pilots = pilots_with_open_flights();
    if (quietly(close_all_sql, {QByteArrayView(moment).sliced(11), moment, moment})) {
        quietly(prune_all_sql);
        recount_pilots(pilots.unite(pilots_closed_at(moment)), moment);
    }
}

QSet<QByteArray> Mirror::pilots_with_open_flights() { return names(open_pilots_sql); }

QSet<QByteArray> Mirror::pilots_closed_at(const QByteArray &moment)
{
    return names(closed_pilots_sql, {QByteArrayView(moment).sliced(11), moment, moment});
}

void Mirror::recount_pilots(const QSet<QByteArray> &names, const QByteArray &moment, std::int64_t run_ms)
{
    if (names.isEmpty())
        return;
    std::vector<pilot_totals::Close> closes;
    for (const QByteArray &name : names)
        closes.emplace_back(name, moment);
    if (in_group_) {
        // Summed once per pilot and per run at the group's end, after every close it counts.
        group_closes_.insert(group_closes_.end(), closes.begin(), closes.end());
        if (run_ms > 0)
            group_runs_.insert(run_ms);
        else if (run_ms < 0)
            group_run_closes_.insert(group_run_closes_.end(), closes.begin(), closes.end());
        return;
    }
    if (run_ms > 0)
        recount_run(run_ms);
    else if (run_ms < 0)
        run_bound(run_totals::after_closes(closes));
    if (totals_missing_)
        return;
    for (const pilot_totals::Bound &bound : pilot_totals::after_closes(closes)) {
        const std::string_view sql(bound.sql.constData(), std::size_t(bound.sql.size()));
        const std::vector<QByteArrayView> values = bound.views();
        try {
            connection_.execute(sql, values);
        } catch (const DbError &error) {
            // A database the schema check could not bring up to date has no totals: the
            // flights are written all the same. A group that met it is redone event by
            // event, which finds it out; later groups leave the totals alone.
            if (error.code() == ER_NO_SUCH_TABLE) {
                trace_absorbed(sql, error);
                totals_missing_ = true;
                return;
            }
            absorb(sql, error);
            return;
        }
    }
}

} // namespace qvt
