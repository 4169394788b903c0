#include "db/db_worker.h"

#include "db/flight_journal.h"
#include "db/group_failed.h"
#include "db/pilot_totals.h"
#include "db/pulse.h"

#include <QDateTime>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace qvt {

namespace {

using Kind = MirrorEvent::Kind;

bool from_journal(const MirrorEvent &event)
{
    return event.kind == Kind::HistoryOpen || event.kind == Kind::HistoryClose || event.kind == Kind::HistoryCloseAll ||
           event.kind == Kind::HistoryCloseLeft || event.kind == Kind::HistoryMission ||
           event.kind == Kind::HistoryConnected;
}

QString number(std::size_t n) { return QString::number(qulonglong(n)); }

qint64 wall_now() { return QDateTime::currentMSecsSinceEpoch(); }

// What the exception being handled says: its text, or that its type is not one of ours.
QString what_was_thrown()
{
    try {
        throw;
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return u"исключение неизвестного типа"_s;
    }
}

} // namespace

DbWorker::DbWorker(Connection &connection, MirrorReports &reports, Options options)
    : connection_(connection), mirror_(connection, reports), reports_(reports), options_(std::move(options)),
      spool_(options_.journal_path, options_.spool, [&reports](const QString &line) { reports.logged(line); })
{
    connection_.set_metrics(options_.metrics);
    options_.metrics->set_held_limit(options_.held_limit);
}

// After finish() there is no thread left to join and nothing happens here. Otherwise the deadline
// is already past, so on its next pass the worker writes nothing more and puts what waits in the
// journal; abort() frees it first from a statement that would delay the join.
DbWorker::~DbWorker()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        deadline_ = Clock::now();
        finish_last_.reset();
    }
    wake_.notify_one();
    connection_.abort();
    thread_.join();
}

void DbWorker::start(bool database_down)
{
    main_thread_.check("DbWorker::start");
    options_.metrics->set_database_up(!database_down);
    if (database_down) {
        holding_ = true;
        retry_wait_ = options_.first_retry;
        next_try_ = Clock::now() + retry_wait_;
        // What was posted before the start (the last run's journal among it) opens the new
        // journal, which replaces the old file whole.
        std::lock_guard lock(mutex_);
        spooling_ = true;
        std::vector<MirrorEvent> waiting(inbox_.begin(), inbox_.end());
        const QByteArray header = header_now(waiting);
        spool_.begin(header, std::move(waiting));
    }
    // The first check waits its turn: the start-up's own writes come first.
    next_totals_check_ = Clock::now() + options_.totals_check;
    next_pulse_sum_ = Clock::now() + options_.pulse_sum_every;
    thread_ = std::thread([this] { run_caught(); });
}

void DbWorker::post(MirrorEvent event)
{
    {
        std::lock_guard lock(mutex_);
        context_.stamp(event);
        if (spooling_)
            spool_.append(event);
        inbox_.push_back(std::move(event));
        ++posted_;
        options_.metrics->count_for_database(1);
    }
    wake_.notify_one();
}

void DbWorker::post_journal(std::vector<MirrorEvent> events)
{
    {
        std::lock_guard lock(mutex_);
        journal_left_ += events.size();
        for (MirrorEvent &event : events) {
            if (spooling_)
                spool_.append(event);
            inbox_.push_back(std::move(event));
        }
        posted_ += events.size();
        options_.metrics->count_for_database(events.size());
    }
    wake_.notify_one();
}

// Waits for what was posted before the call; later events do not prolong it. During an outage held
// events count as settled: with 5 posted, 2 done and 3 held, settled_ is 5 and the answer is true
// although 3 are not yet written.
bool DbWorker::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = posted_;
    return answered_.wait_for(lock, timeout, [&] { return settled_ >= ticket || stopped_; });
}

std::size_t DbWorker::held_count() const
{
    std::lock_guard lock(mutex_);
    return held_size_;
}

std::uint64_t DbWorker::written_count() const
{
    std::lock_guard lock(mutex_);
    return written_;
}

void DbWorker::publish()
{
    // While what waited is written, the count stays above nothing until caught_up() has said
    // the database is back.
    const std::size_t held = holding_ ? pending_.size() : recovering_ ? std::max<std::size_t>(pending_.size(), 1) : 0;
    options_.metrics->set_held(held);
    options_.metrics->set_replaying(recovering_);
    std::lock_guard lock(mutex_);
    held_size_ = held;
    settled_ = done_ + (holding_ ? pending_.size() : 0);
    answered_.notify_all();
}

void DbWorker::take_inbox()
{
    worker_thread_.check("DbWorker::take_inbox");
    std::lock_guard lock(mutex_);
    if (!holding_ || pending_.size() + inbox_.size() <= options_.held_limit) {
        if (pending_.empty())
            pending_.swap(inbox_);
        else
            std::move(inbox_.begin(), inbox_.end(), std::back_inserter(pending_));
        inbox_.clear();
        return;
    }
    for (MirrorEvent &event : inbox_) {
        if (pending_.size() < options_.held_limit) {
            pending_.push_back(std::move(event));
            continue;
        }
        if (lost_++ == 0)
            reports_.logged(u"Очередь событий для базы данных заполнена ("_s + number(options_.held_limit) +
                            u"): следующие события в базу не попадут"_s);
        mark_done(1);
    }
    inbox_.clear();
}

void DbWorker::run_caught()
{
    // From here on the connection and the mirror are this thread's alone; a wrong-thread stop
    // names it.
    QThread::currentThread()->setObjectName("database");
    worker_thread_.bind_here();
    connection_.bind_here();
    mirror_.bind_here();
    // What the loop throws outside a write (a bad_alloc while taking the inbox or closing the
    // journal) is logged, and the loop goes on with what it holds.
    for (;;) {
        try {
            run();
            return;
        } catch (...) {
            failed(u"Поток базы данных прервался"_s, what_was_thrown());
        }
    }
}

void DbWorker::run()
{
    for (;;) {
        bool draining = false, stopping = false;
        std::optional<Clock::time_point> deadline;
        {
            std::unique_lock lock(mutex_);
            const auto has_work = [&] {
                return !inbox_.empty() || stop_ || drain_asked_ > drain_done_ ||
                       (holding_ && Clock::now() >= next_try_);
            };
            if (holding_)
                wake_.wait_until(lock, next_try_, has_work);
            else if (pending_.empty())
                wake_.wait_until(lock, next_totals_check_, has_work);
            draining = drain_asked_ > drain_done_;
            stopping = stop_;
            deadline = deadline_;
        }
        take_inbox();
        if (holding_ && (draining || Clock::now() >= next_try_))
            try_again(deadline);
        if (!holding_)
            write_pending(deadline);
        publish();
        if (!holding_ && !draining && !stopping) {
            check_totals();
            sum_old_pulse();
        }
        if (draining) {
            Drained drained = pending_.empty() ? Drained{} : keep_in_journal(drain_last_);
            std::lock_guard lock(mutex_);
            drained_ = drained;
            drain_done_ = drain_asked_;
            answered_.notify_all();
        }
        if (stopping) {
            std::optional<MirrorEvent> last;
            {
                std::lock_guard lock(mutex_);
                last = finish_last_;
            }
            if (last && pending_.empty() && !holding_) {
                pending_.push_back(std::move(*last));
                write_pending(std::nullopt);
                if (!pending_.empty())
                    keep_in_journal(std::nullopt);
            } else if (!pending_.empty()) {
                keep_in_journal(std::nullopt);
            }
            std::lock_guard lock(mutex_);
            stopped_ = true;
            answered_.notify_all();
            return;
        }
    }
}

void DbWorker::write_pending(std::optional<Clock::time_point> deadline)
{
    while (!pending_.empty() && !holding_) {
        if (deadline && Clock::now() >= *deadline)
            return;
        const std::size_t count = std::min(pending_.size(), options_.group_limit);
        const bool ok = write_caught(count);
        publish();
        if (!ok)
            return;
        check_totals();
        sum_old_pulse();
        // Events that came meanwhile join the next group.
        take_inbox();
    }
    if (pending_.empty() && !holding_)
        caught_up();
}

// False means an outage has begun and the event is still at the front of pending_. True means the
// caller may go on, which includes the case where foreign records were dropped and this event was
// not written.
bool DbWorker::write_alone()
{
    try {
        try {
            server_ = connection_.server_identity();
        } catch (const DbError &error) {
            if (is_connection_error(error.code()))
                throw DbOutage(error);
            // A server that will not say who it is still gets the event.
        }
        mirror_.apply(pending_.front());
    } catch (const DbOutage &outage) {
        enter_outage(outage);
        return false;
    } catch (const ForeignJournal &foreign) {
        drop_foreign_journal(foreign);
        return true;
    }
    written(1);
    return true;
}

bool DbWorker::write_caught(std::size_t count)
{
    worker_thread_.check("DbWorker::write_caught");
    try {
        if (options_.before_write)
            options_.before_write();
        return count > 1 ? write_group(count) : write_alone();
    } catch (...) {
        failed(u"Запись в базу данных не удалась"_s, what_was_thrown());
    }
    return false;
}

// A failure no handler knows: what was not written waits and is written again after a pause,
// as in an outage (an event written twice leaves the tables as once).
void DbWorker::failed(const QString &what, const QString &why)
{
    reports_.logged(u"%1 (%2): события ждут следующей попытки"_s.arg(what, why));
    hold();
}

bool DbWorker::write_group(std::size_t count)
{
    // Whatever way a group fails, its transaction is given up.
    const auto group_over = [this] {
        mirror_.set_in_group(false);
        connection_.rollback();
    };
    try {
        server_ = connection_.server_identity();
        connection_.begin();
        mirror_.set_in_group(true);
        for (std::size_t i = 0; i < count; ++i)
            mirror_.apply(pending_[i]);
        mirror_.end_group();
        connection_.commit();
    } catch (const DbOutage &outage) {
        group_over();
        enter_outage(outage);
        return false;
    } catch (const ForeignJournal &foreign) {
        group_over();
        drop_foreign_journal(foreign);
        return true;
    } catch (const std::exception &error) {
        // GroupFailed, or a BEGIN or COMMIT refused: the events go one at a time (fewer, if a
        // foreign journal's records are dropped on the way).
        group_over();
        if (const auto *db = dynamic_cast<const DbError *>(&error); db && is_connection_error(db->code())) {
            enter_outage(DbOutage(*db));
            return false;
        }
        for (std::size_t i = 0; i < count && !pending_.empty(); ++i)
            if (!write_alone())
                return false;
        return true;
    } catch (...) {
        group_over();
        throw;
    }
    written(count);
    return true;
}

void DbWorker::written(std::size_t count)
{
    std::size_t from_journal_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (from_journal(pending_.front()))
            ++from_journal_count;
        options_.metrics->count_written();
        pending_.pop_front();
    }
    mark_done(count);
    if (recovering_)
        replayed_ += count;
    bool journal_done = false;
    {
        std::lock_guard lock(mutex_);
        written_ += count;
        if (from_journal_count > 0 && journal_left_ > 0) {
            journal_left_ -= std::min(journal_left_, from_journal_count);
            journal_done = journal_left_ == 0 && !spooling_;
        }
    }
    if (journal_done && !options_.journal_path.isEmpty())
        remove_journal(options_.journal_path);
}

void DbWorker::mark_done(std::size_t count)
{
    done_ += count;
    options_.metrics->count_settled(count);
}

void DbWorker::drop_foreign_journal(const ForeignJournal &foreign)
{
    const auto foreign_record = [&](const MirrorEvent &event) {
        return from_journal(event) && !event.server.isEmpty();
    };
    const std::size_t before = pending_.size();
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), foreign_record), pending_.end());
    mark_done(before - pending_.size());
    QString line = u"Журнал полетов с прошлого запуска относится к другой базе данных ("_s + foreign.message() +
                   u"): записей не записано: "_s + number(before - pending_.size());
    bool spooling = false;
    {
        std::lock_guard lock(mutex_);
        journal_left_ = 0;
        spooling = spooling_;
    }
    if (!spooling && !options_.journal_path.isEmpty())
        line += set_journal_aside(options_.journal_path, wall_now());
    reports_.logged(line);
}

void DbWorker::enter_outage(const DbOutage &outage)
{
    reports_.logged(u"База данных недоступна ("_s + outage.message() + u"): события ждут её возвращения"_s);
    hold();
}

void DbWorker::hold()
{
    holding_ = true;
    options_.metrics->set_database_up(false);
    retry_wait_ = options_.first_retry;
    next_try_ = Clock::now() + retry_wait_;
    std::lock_guard lock(mutex_);
    if (spooling_)
        return; // the journal already holds what waits
    spooling_ = true;
    std::vector<MirrorEvent> waiting(pending_.begin(), pending_.end());
    waiting.insert(waiting.end(), inbox_.begin(), inbox_.end());
    const QByteArray header = header_now(waiting);
    spool_.begin(header, std::move(waiting));
}

QByteArray DbWorker::header_now(const std::vector<MirrorEvent> &events) const
{
    return journal_header(oldest_record_ms(events, wall_now()), options_.journal_target, server_);
}

void DbWorker::try_again(std::optional<Clock::time_point> deadline)
{
    worker_thread_.check("DbWorker::try_again");
    const auto backoff = [&] {
        retry_wait_ = std::min(retry_wait_ * 2, options_.last_retry);
        next_try_ = Clock::now() + retry_wait_;
    };
    if (deadline) {
        // On the way out there is time for one short try at most.
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(*deadline - Clock::now());
        if (left.count() < 1)
            return;
        DbSettings settings = connection_.settings();
        settings.connect_timeout_s = std::min<unsigned>(settings.connect_timeout_s, unsigned(left.count()));
        connection_.set_settings(settings);
    }
    try {
        connection_.open();
        note_login(*options_.metrics, nullptr);
    } catch (const DbError &error) {
        note_login(*options_.metrics, &error);
        if (options_.retry_failed)
            options_.retry_failed(error);
        backoff();
        return;
    }
    // Tables and keys first, then what waited (the start-up's schema check, when it had no
    // database).
    if (options_.reconnected)
        options_.reconnected();
    holding_ = false;
    recovering_ = true;
    replayed_ = 0;
    options_.metrics->set_database_up(true);
}

void DbWorker::note_login(Metrics &metrics, const DbError *failure)
{
    const bool refused = failure && is_refusal(failure->code());
    metrics.set_refusal(Metrics::Refusal::Login, refused ? failure->message() : QString());
}

void DbWorker::check_totals()
{
    worker_thread_.check("DbWorker::check_totals");
    if (Clock::now() < next_totals_check_)
        return;
    next_totals_check_ = Clock::now() + options_.totals_check;
    try {
        pilot_totals::recount_noted(connection_);
        if (options_.totals_audit_pilots > 0)
            pilot_totals::recount_differing(connection_, audit_cursor_, options_.totals_audit_pilots);
    } catch (const DbError &error) {
        // An outage is met by the next event's statements, which hold it; anything else is
        // tried again at the next check.
        qCDebug(absorbed_db_errors).noquote() << "totals check:" << error.code() << error.what();
    }
}

void DbWorker::sum_old_pulse()
{
    worker_thread_.check("DbWorker::sum_old_pulse");
    if (Clock::now() < next_pulse_sum_)
        return;
    next_pulse_sum_ = Clock::now() + options_.pulse_sum_every;
    try {
        pulse::sum_older(connection_, options_.pulse_days);
    } catch (const DbError &error) {
        // As for the totals: an outage is met by the next event, anything else waits an hour.
        qCDebug(absorbed_db_errors).noquote() << "pulse summing:" << error.code() << error.what();
    }
}

void DbWorker::caught_up()
{
    worker_thread_.check("DbWorker::caught_up");
    bool spooling = false;
    {
        std::lock_guard lock(mutex_);
        if (!inbox_.empty())
            return;
        spooling = spooling_;
        spooling_ = false;
    }
    if (spooling)
        spool_.discard();
    if (recovering_) {
        recovering_ = false;
        QString line = u"База данных снова доступна: записано отложенных событий: "_s + number(replayed_);
        if (lost_ > 0)
            line += u", потеряно: "_s + number(lost_);
        reports_.logged(line);
        lost_ = 0;
    }
    // Only now does the held count read nothing: whoever sees it so also finds the line above.
    publish();
}

DbWorker::Drained DbWorker::keep_in_journal(std::optional<MirrorEvent> last)
{
    worker_thread_.check("DbWorker::keep_in_journal");
    Drained drained;
    // The start-up's own clean-up is moot at exit: the next start does it again.
    drained.held = lost_ + std::size_t(std::count_if(pending_.begin(), pending_.end(), [](const MirrorEvent &event) {
                       return event.kind != Kind::Startup && event.kind != Kind::CloseLeft;
                   }));
    {
        std::lock_guard lock(mutex_);
        if (!spooling_) {
            spooling_ = true;
            std::vector<MirrorEvent> waiting(pending_.begin(), pending_.end());
            spool_.begin(header_now(waiting), std::move(waiting));
        }
        if (last)
            spool_.append(*last);
    }
    JournalSpool::Closed closed = spool_.close();
    if (closed.lines == 0 && closed.error.isEmpty())
        spool_.discard(); // only the start-up's own clean-up waited: a journal of nothing goes
    mark_done(pending_.size());
    pending_.clear();
    {
        std::lock_guard lock(mutex_);
        journal_left_ = 0; // what was left of the old journal is in the new one
        held_size_ = 0;
    }
    drained.journaled = closed.lines;
    drained.journal_error = closed.error;
    return drained;
}

// Called with the lock held and returns with it held. It can last about 4 s beyond the deadline;
// the lock is let go during abort() so that the worker can go on and report.
bool DbWorker::wait_done(std::unique_lock<std::mutex> &lock, Clock::time_point deadline,
                         const std::function<bool()> &done)
{
    if (answered_.wait_until(lock, deadline, done))
        return true;
    // A statement waiting on a frozen server gives up now; a connect in progress ends within
    // its own (short) timeout.
    lock.unlock();
    connection_.abort();
    lock.lock();
    return answered_.wait_for(lock, std::chrono::seconds(4), done);
}

DbWorker::Drained DbWorker::drain(Clock::time_point deadline, const MirrorEvent &last)
{
    main_thread_.check("DbWorker::drain");
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = ++drain_asked_;
    deadline_ = deadline;
    drain_last_ = last;
    wake_.notify_one();
    if (!wait_done(lock, deadline, [&] { return drain_done_ >= ticket; })) {
        Drained late;
        late.finished = false;
        return late;
    }
    return drained_;
}

bool DbWorker::finish(Clock::time_point deadline, std::optional<MirrorEvent> last)
{
    main_thread_.check("DbWorker::finish");
    if (!thread_.joinable())
        return true;
    std::unique_lock lock(mutex_);
    stop_ = true;
    deadline_ = deadline;
    finish_last_ = std::move(last);
    wake_.notify_one();
    if (!wait_done(lock, deadline, [&] { return stopped_; })) {
        // The thread is stuck in the client library; the process is about to end anyway.
        lock.unlock();
        thread_.detach();
        return false;
    }
    lock.unlock();
    thread_.join();
    return true;
}

} // namespace qvt
