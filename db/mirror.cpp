#include "db/mirror.h"

#include "log/event_log.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"

namespace {

QByteArrayView bytes(std::string_view text)
{
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

std::string_view chars(QByteArrayView text)
{
    return std::string_view(text.data(), size_t(text.size()));
}

// A flight's length runs from its date and start to now, so a flight across midnight keeps
// its true length; it is held below the largest TIME value so that storing it cannot fail.
constexpr auto duration_so_far =
    "SEC_TO_TIME(LEAST(TIMESTAMPDIFF(SECOND, TIMESTAMP(`date`, time_in), NOW()), 3020399))";

} // namespace

Mirror::Mirror(Connection &connection, EventLog &log, QObject *parent)
    : QObject(parent), connection_(connection), log_(log)
{
}

bool Mirror::quietly(std::string_view sql, std::initializer_list<QByteArrayView> values)
{
    try {
        connection_.execute(sql, values);
        return true;
    } catch (const DbError &) {
        return false;
    }
}

void Mirror::reject(const char *what_utf8, QByteArrayView text)
{
    const std::string shown = describe_feed_text(chars(text));
    log_.add_log(ru(what_utf8) + bytes(shown).toByteArray());
}

void Mirror::set_players(std::int32_t players)
{
    players_ = players;
    emit players_changed(players_);
}

void Mirror::reset_status()
{
    mission_ = "None";
    emit mission_changed(mission_);
    set_players(0);
}

void Mirror::on_connected(QByteArrayView host)
{
    online_ = true;
    emit online_changed(true);
    log_.add_log(ru("Соединение с сервером ") + host.toByteArray() +
                 ru(" успешно установлено, начало передачи данных..."));
}

void Mirror::on_text(QByteArrayView text)
{
    if (text.isEmpty())
        return;
    if (is_mission_message(chars(text))) {
        get_mission_name(text);
        return;
    }
    if (!parse_message(chars(text), last_pilot_)) {
        reject("Сообщение сервера не разобрано: ", text);
        return;
    }
    analise_message(last_pilot_);
}

void Mirror::on_disconnected()
{
    online_ = false;
    emit online_changed(false);
    reset_status();
    log_.add_log(ru("Соединение прервано (сервер отключился или меняет миссию)"));
    empty_roster();
    clear_mission();
    if (use_history_)
        close_all_history();
}

void Mirror::on_shutdown()
{
    // Records left open now would close hours after a restart with a false length.
    if (use_history_)
        close_all_history();
    empty_roster();
    clear_mission();
}

void Mirror::analise_message(TPilotInfo info)
{
    if (str_to_int(bytes(info.action.view())) == 1)
        add_pilot_online(info);
    else
        delete_pilot_online(info);
}

void Mirror::add_pilot_online(TPilotInfo info)
{
    const auto coalition = coalition_name(str_to_int(bytes(info.coalition.view())));
    if (!coalition) {
        reject("Неизвестный код коалиции в сообщении: ",
               bytes(info.name.view()).toByteArray() + ' ' + bytes(info.coalition.view()).toByteArray());
        return;
    }
    const QByteArrayView name = bytes(info.name.view());
    const QByteArrayView aircraft = bytes(info.aircraft.view());
    bool is_new = true;
    ++players_;
    try {
        connection_.execute("INSERT INTO online VALUES (?, ?, ?);", {name, bytes(*coalition), aircraft});
    } catch (const DbError &) {
        // Normally the pilot is already online and changed coalition or aircraft.
        is_new = false;
        --players_;
        quietly("UPDATE online SET coalition=?, aircraft=? WHERE name=?;",
                {bytes(*coalition), aircraft, name});
    }
    if (use_history_) {
        if (!is_new)
            update_history(info);
        insert_history(info);
    }
    emit players_changed(players_);
    log_.add_log(name.toByteArray() + ru(" зашел за ") + bytes(*coalition).toByteArray() + ru(" на ") +
                 aircraft.toByteArray());
}

void Mirror::delete_pilot_online(TPilotInfo info)
{
    const QByteArrayView name = bytes(info.name.view());
    // Only a pilot who was really in the table lowers the count, so it never goes below the
    // pilots we hold.
    if (quietly("DELETE FROM online WHERE name=?;", {name}) && connection_.affected_rows() > 0)
        set_players(players_ - 1);
    else
        emit players_changed(players_);
    if (use_history_)
        update_history(info);
    log_.add_log(name.toByteArray() + ru(" отключился (или зашел за зрителя)"));
}

void Mirror::get_mission_name(QByteArrayView text)
{
    const auto name = extract_mission_name(chars(text));
    if (!name) {
        reject("Сообщение о миссии не разобрано: ", text);
        return;
    }
    mission_ = bytes(*name).toByteArray();
    emit mission_changed(mission_);
    clear_mission();
    quietly("INSERT INTO cur_mission VALUES (?);", {mission_});
    log_.add_log(ru("Загружена миссия ") + mission_);
}

void Mirror::clear_mission()
{
    if (!quietly("DELETE FROM cur_mission;"))
        log_.add_log(ru("Mysql-error: Не могу очистить текущую миссию"));
}

void Mirror::empty_roster()
{
    quietly("DELETE FROM online;");
}

void Mirror::insert_history(const TPilotInfo &info)
{
    quietly("INSERT INTO history VALUES (0, CURRENT_DATE(), ?, ?, CURRENT_TIME(), '00:00:00', "
            "'00:00:00');",
            {bytes(info.name.view()), bytes(info.aircraft.view())});
}

void Mirror::update_history(const TPilotInfo &info)
{
    static const std::string close_pilot = std::string("UPDATE history SET time_out=CURRENT_TIME(), time_sum=") +
                                           duration_so_far + " WHERE name=? AND time_out='00:00:00';";
    quietly(close_pilot, {bytes(info.name.view())});
    delete_history(info);
}

void Mirror::delete_history(const TPilotInfo &info)
{
    quietly("DELETE FROM history WHERE name=? AND time_sum<'00:02:00';", {bytes(info.name.view())});
}

void Mirror::close_all_history()
{
    static const std::string close_all = std::string("UPDATE history SET time_out=CURRENT_TIME(), time_sum=") +
                                         duration_so_far + " WHERE time_out='00:00:00';";
    quietly(close_all);
    quietly("DELETE FROM history WHERE time_sum<'00:02:00';");
}
