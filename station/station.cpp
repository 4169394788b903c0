#include "station/station.h"

#include "db/db_target.h"
#include "db/flight_journal.h"
#include "db/schema_check.h"
#include "files/safe_file.h"
#include "settings/password_box.h"
#include "settings/settings_check.h"
#include "station/connection_settings.h"
#include "text/bytes.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QScopeGuard>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

// A moment read from a file, for the log: any number of milliseconds, even one no date has.
QString moment_text(qint64 ms)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return at.isValid() ? at.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" UTC"_s : QString::number(ms) + u" ms"_s;
}

} // namespace

Station::Station(StartupEnvironment env, QObject *parent)
    : QObject(parent), event_log(env.clock), env_(std::move(env)),
      feed_({env_.metrics, [this] { return env_.wall_clock(); }, [this](QStringView line) { add_log(line); },
             [this](const std::function<void()> &handler) { guarded(handler); }}),
      reports_([this] { QMetaObject::invokeMethod(this, &Station::take_reports, Qt::QueuedConnection); })
{
    if (!env_.wall_clock)
        env_.wall_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // The program's state lives where its log goes.
    const QString state_folder = QFileInfo(env_.log_file).absolutePath();
    env_.worker.journal_path = journal_path(state_folder);
    alive_ = AliveMark(QDir(state_folder).filePath("QVT_alive.txt"));
    alive_timer_.setInterval(AliveMark::interval_ms);
    connect(&alive_timer_, &QTimer::timeout, this, &Station::note_alive);
    env_.worker.metrics = env_.metrics;
    connect(&feed_, &FeedIntake::received, this, &Station::post);
}

Station::~Station()
{
    // The worker goes first: it reports through reports_ and uses the connection.
    worker_.reset();
}

void Station::guarded(const std::function<void()> &handler)
{
    thread_check_.check("Station::guarded");
    try {
        handler();
    } catch (const std::exception &error) {
        emit error_reported(QString::fromUtf8(error.what()));
    }
}

Settings Station::read_settings_file()
{
    thread_check_.check("Station::read_settings_file");
    if (env_.log_start) {
        // Which program, and which file its settings come from, before what is wrong in it.
        const QString path = QFileInfo(main_ini_path(env_)).absoluteFilePath();
        const bool there = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
        add_log(u"Запуск qvt "_s + QLatin1String(SKYVEX_VERSION) + u"; настройки: "_s + path +
                (there ? QString() : u" (файла нет: настройки по умолчанию)"_s));
    }
    const SettingsCheck check = read_checked_settings(main_ini_path(env_), PasswordBox(env_.password_key_path));
    for (const QString &line : check.problems)
        add_log(line);
    if (check.settings.password_unreadable)
        add_log(unreadable_password_line(check.settings));
    use_history_ = check.settings.use_history;
    return check.settings;
}

Station::Started Station::fail_start(Started how, const QString &line)
{
    start_failure_ = line;
    return how;
}

Station::Started Station::start(const Settings &settings)
{
    thread_check_.check("Station::start");
    started_ = settings;
    use_history_ = settings.use_history;
    if (!settings.file_fault.isEmpty())
        return fail_start(Started::ConfigFault, settings.file_fault); // logged as it was read
    if (env_.log_start)
        add_log(use_history_ ? u"Налет сохраняется в базе (use_history=1): таблица history пополняется"_s
                             : u"Налет не сохраняется (use_history=0): таблица history не пополняется, итоги "
                               "пилотов на странице статистики не растут"_s);
    const bool allowed = apply_allow_list(settings.allow);
    feed_.reset_shown();
    if (!allowed)
        return Started::ConfigFault;
    if (const Started listening = open_listener(settings.port); listening != Started::Running)
        return listening;
    env_.metrics->set_listening(true);
    log_listening(settings);
    if (!settings.database_fault.isEmpty())
        return fail_start(Started::ConfigFault, settings.database_fault); // logged as it was read

    const qint64 alive_ms = last_alive_moment(); // before this run's first note replaces it
    const bool opened = open_database(settings);
    // Events are mirrored from now on whatever happens below: a database that did not answer
    // is tried again as events come.
    const auto run_worker = qScopeGuard([this, opened, alive_ms] { start_worker(!opened, alive_ms); });
    if (!opened)
        return Started::Running;
    database_ready_ = true;
    add_log(u"Mysql соединение ... успешно"_s);
    check_schema_once();
    take_reports(); // its lines, before the next one: the worker is not running yet
    add_log(u"Ожидание сервера skyvex..."_s);
    return Started::Running;
}

void Station::log_listening(const Settings &settings)
{
    // A port the system chose is always told: nobody could find it otherwise.
    const bool chosen = str_to_int(settings.port) == 0;
    if (!env_.log_start && !chosen)
        return;
    QString line = u"Сервер-сокет слушает порт "_s + QString::number(feed_.server.port());
    if (chosen)
        line += u" (port=0 в main.ini: порт выбрала система)"_s;
    if (env_.log_start)
        line += u" на всех адресах; подключаться могут: "_s + from_cp1251(settings.allow.trimmed());
    add_log(line);
}

Station::Started Station::open_listener(const QByteArray &port_text)
{
    const std::int32_t port = str_to_int(port_text);
    const QString number = QString::number(port);
    if (port < 0 || port > 65535) {
        const QString line = u"Ошибка запуска сервер-сокета: порт "_s + number +
                             u" вне диапазона 0-65535 (port раздела [connection] файла main.ini)"_s;
        add_log(line);
        return fail_start(Started::ConfigFault, line);
    }
    try {
        feed_.server.open(port);
    } catch (const ListenError &error) {
        const QString line =
            u"Ошибка запуска сервер-сокета на порту "_s + number + u" (все адреса): "_s + error.reason();
        add_log(line);
        return fail_start(Started::Failed, line);
    }
    return Started::Running;
}

bool Station::open_database(const Settings &settings)
{
    DbSettings database = env_.database;
    apply_connection_settings(settings, database);
    if (const auto warning = unencrypted_warning(database))
        add_log(*warning);
    ZConnection1 = std::make_unique<Connection>(database);
    try {
        ZConnection1->open();
        return true;
    } catch (const DbError &error) {
        DbWorker::note_login(*env_.metrics, &error);
        add_log(connect_failure_line(database, error));
        retry_report_.logged(error.what(), RetryReport::Clock::now());
        return false;
    }
}

void Station::check_schema_once()
{
    // At start-up on the main thread, or on the worker's when the database first answers after
    // a start-up without it: before the events held meanwhile are written into the tables.
    if (schema_checked_)
        return;
    schema_checked_ = true;
    const SchemaUpgrade upgrade = bring_schema_up_to_date(ZConnection1->settings());
    for (const QString &line : upgrade.log)
        reports_.logged(line);
    env_.metrics->set_refusal(Metrics::Refusal::Schema, upgrade.failed);
}

void Station::report_retry(const DbError &error)
{
    // On the worker's thread, which owns the connection and, from its start, retry_report_.
    const std::uint64_t quiet = retry_report_.quiet_failures();
    if (!retry_report_.should_log(error.what(), RetryReport::Clock::now()))
        return;
    QString line = connect_failure_line(ZConnection1->settings(), error) + u"; попытки продолжаются"_s;
    if (quiet > 0)
        line += u" (неудачных попыток с прошлой записи: "_s + QString::number(qulonglong(quiet)) + u')';
    reports_.logged(line);
}

void Station::start_worker(bool database_down, qint64 alive_ms)
{
    DbWorker::Options options = env_.worker;
    options.journal_target = journal_target(ZConnection1->settings());
    options.pulse_days = pulse_days(started_);
    options.retry_failed = [this](const DbError &error) { report_retry(error); };
    options.reconnected = [this] { check_schema_once(); };
    worker_ = std::make_unique<DbWorker>(*ZConnection1, reports_, options);
    // The start-up's clean-up, then the last run's records, then what it left open: all before
    // the first event of this run.
    worker_->post(step_now(MirrorEvent::Kind::Startup));
    // Both moments are bounded by the present: neither can be later than this start.
    alive_ms = std::max(alive_ms, post_journal());
    MirrorEvent close_left = step_now(MirrorEvent::Kind::CloseLeft);
    close_left.at_ms = alive_ms;
    // What a crash left open is put right whatever the setting now, as the journal is written:
    // left for a later run, it would end at that run's moments.
    close_left.history = true;
    worker_->post(std::move(close_left));
    worker_->start(database_down);
    note_alive();
    alive_timer_.start();
}

QByteArray Station::journal_target(const DbSettings &database)
{
    return "host=" + database.host + " port=" + QByteArray::number(database.port) + " socket=" + database.unix_socket +
           " database=" + database.database;
}

qint64 Station::post_journal()
{
    const QString &path = env_.worker.journal_path;
    const auto set_aside = [&](const QString &why) { add_log(why + set_journal_aside(path, env_.wall_clock())); };
    JournalRead journal;
    try {
        journal = read_flight_journal(path, env_.wall_clock());
    } catch (const Error &error) {
        // Refused (a pipe, a link, another user's file, one others may read) or unreadable: never
        // read again, never written through.
        set_aside(u"Журнал полетов не прочитан: "_s + error.message());
        return 0;
    }
    for (const QByteArray &line : journal.bad_lines)
        add_log(u"Журнал полетов: строка не разобрана: "_s + shown_feed_text(line));
    if (journal.later > 0)
        add_log(u"Журнал полетов "_s + path + u": записей со временем позже текущего ("_s +
                moment_text(env_.wall_clock()) + u") не записано: "_s + QString::number(qulonglong(journal.later)) +
                u", самое позднее "_s + moment_text(journal.latest_ms));
    if (journal.unread_bytes > 0)
        add_log(u"Журнал полетов слишком велик: не прочитано байт: "_s + QString::number(journal.unread_bytes));
    if (!journal.target.isEmpty() && journal.target != journal_target(ZConnection1->settings())) {
        set_aside(u"Журнал полетов с прошлого запуска относится к другой базе данных ("_s +
                  from_cp1251(journal.target) + u"): записей не записано: "_s +
                  QString::number(qulonglong(journal.events.size())));
        return 0;
    }
    if (journal.events.empty())
        return 0;
    add_log(u"Журнал полетов с прошлого запуска: записей: "_s + QString::number(qulonglong(journal.events.size())));
    qint64 last_ms = 0;
    for (const MirrorEvent &event : journal.events)
        last_ms = std::max<qint64>(last_ms, event.at_ms);
    worker_->post_journal(std::move(journal.events));
    return last_ms;
}

qint64 Station::last_alive_moment()
{
    std::optional<AliveMark::Note> alive;
    try {
        alive = alive_.read();
    } catch (const Error &error) {
        add_log(u"Время последней работы программы не прочитано: "_s + error.message());
        log_crash(0);
        return 0;
    }
    if (!alive)
        return 0; // the first run in this state folder
    const qint64 now = env_.wall_clock();
    qint64 moment = alive->ms;
    if (moment > now) {
        // A clock that ran ahead, then a crash: flights closed then would last until a moment
        // that never came.
        add_log(u"Время последней работы программы в "_s + alive_.path() + u" ("_s + moment_text(moment) +
                u") позже текущего ("_s + moment_text(now) + u"): не используется"_s);
        moment = 0;
    }
    if (alive->stopped)
        add_log(u"Прошлый запуск программы остановлен штатно, "_s + moment_text(alive->ms));
    else
        log_crash(moment);
    return moment;
}

void Station::log_crash(qint64 alive_ms)
{
    // The mirror's line on what it closed comes once the database answers: this one says why.
    const QString when =
        alive_ms > 0 ? u"последняя отметка работы "_s + moment_text(alive_ms) : u"время последней работы неизвестно"_s;
    add_log(u"Прошлый запуск программы завершился без штатной остановки ("_s + when +
            u"): его открытые полеты закрываются временем последней работы, записи о полетах из журнала "
            "пишутся в базу до новых событий"_s);
}

void Station::stopping(QStringView cause)
{
    thread_check_.check("Station::stopping");
    if (stop_logged_ || shut_down_)
        return;
    stop_logged_ = true;
    add_log(u"Остановка программы: "_s + cause.toString());
}

void Station::note_alive()
{
    thread_check_.check("Station::note_alive");
    // A failure here costs only the closing of crash-left flights, and says so once.
    write_alive({.ms = env_.wall_clock()});
}

void Station::write_alive(const AliveMark::Note &note)
{
    try {
        alive_.write(note);
        alive_failed_ = false;
    } catch (const FileError &error) {
        if (!alive_failed_)
            add_log(u"Время работы программы не записывается в "_s + alive_.path() + u": "_s + error.reason());
        alive_failed_ = true;
    }
}

bool Station::apply_allow_list(const QByteArray &allow)
{
    PeerAllowList list;
    try {
        list.parse(allow);
    } catch (const AllowListError &error) {
        // Guessed, the list could let in the wrong peers or shut out the game server: neither
        // without a word, so nothing listens until the line is put right.
        const QString line = u"Ошибка в списке allow раздела [connection] файла main.ini: "_s +
                             from_cp1251(error.entry()) + u"; сервер-сокет не открывается"_s;
        add_log(line);
        fail_start(Started::ConfigFault, line);
        return false;
    }
    feed_.server.set_allow_list(list);
    return true;
}

void Station::save_settings(const Settings &settings)
{
    thread_check_.check("Station::save_settings");
    write_settings(main_ini_path(env_), settings, PasswordBox(env_.password_key_path));
    add_log(u"Настройки соединения успешно сохранены"_s);
}

MirrorEvent Station::step_now(MirrorEvent::Kind kind) const
{
    MirrorEvent event;
    event.kind = kind;
    event.at_ms = env_.wall_clock();
    event.history = use_history_;
    return event;
}

void Station::post(const FeedMessage &message)
{
    // The worker runs from the start-up's database step on; before it, the listener is closed
    // and there is no feed to follow.
    if (!worker_)
        return;
    if (auto event = MirrorEvent::from_feed(message, use_history_))
        worker_->post(std::move(*event));
}

void Station::take_reports()
{
    thread_check_.check("Station::take_reports");
    // The worker reports only what it met in the database: its log lines.
    for (const QString &line : reports_.take())
        add_log(line);
}

void Station::log_drained(const DbWorker::Drained &drained)
{
    if (!drained.finished) {
        add_log(u"База данных не ответила при выходе: часть событий не записана"_s);
        return;
    }
    if (drained.held == 0 && drained.journaled == 0)
        return;
    QString line = u"При выходе не записано в базу событий: "_s + QString::number(qulonglong(drained.held));
    if (drained.journaled > 0 || !drained.journal_error.isEmpty()) {
        line += drained.journal_error.isEmpty()
                    ? u"; записей журнала сохранено: "_s + QString::number(qulonglong(drained.journaled)) + u", в "_s +
                          env_.worker.journal_path
                    : u"; записи о полетах потеряны: "_s + drained.journal_error;
    }
    add_log(line);
}

void Station::shutdown(bool save_log)
{
    thread_check_.check("Station::shutdown");
    if (shut_down_)
        return;
    shut_down_ = true;
    using namespace std::chrono;
    const auto start = DbWorker::Clock::now();
    // Half the bound for what is still waiting, the rest for the last statements; each wait
    // may overrun by the few seconds a cut-off statement takes to give up.
    const auto drain_deadline = start + env_.shutdown_bound * 6 / 10;
    const MirrorEvent last = step_now(MirrorEvent::Kind::Shutdown);
    bool database_answers = true;
    if (worker_) {
        const DbWorker::Drained drained = worker_->drain(drain_deadline, last);
        take_reports();
        log_drained(drained);
        database_answers = drained.finished && drained.held == 0;
    }
    bool log_saved = true;
    if (save_log) {
        try {
            event_log.save(env_.log_file);
        } catch (const std::exception &error) {
            log_saved = false;
            emit error_reported(QString::fromUtf8(error.what()));
        }
    }
    if (worker_) {
        // A log that could not be saved stops the sequence before its statements.
        std::optional<MirrorEvent> statements;
        if (log_saved && database_answers)
            statements = last;
        const auto finish_deadline = std::max(DbWorker::Clock::now() + seconds(1), start + env_.shutdown_bound);
        if (!worker_->finish(finish_deadline, statements)) {
            // Stuck in the client library: leave it to the end of the process.
            (void)worker_.release();
            (void)ZConnection1.release();
        }
        take_reports();
    }
    if (alive_timer_.isActive()) {
        alive_timer_.stop();
        write_alive({.ms = env_.wall_clock(), .stopped = true});
    }
    // Connections still open go without their disconnection handling: we are leaving.
    feed_.server.drop_all();
}

} // namespace qvt
