#include "db/db_worker.h"

#include "db/flight_journal.h"
#include "text/cp1251.h"

#include <QFile>
#include <algorithm>

namespace {

using Kind = FeedEvent::Kind;

FeedEvent flight_change(Kind kind, const FeedEvent &from)
{
    FeedEvent change;
    change.kind = kind;
    change.at_ms = from.at_ms;
    change.history = true;
    change.pilot.name = from.pilot.name;
    change.pilot.aircraft = from.pilot.aircraft;
    return change;
}

// The flight record changes an unwritten event still owes the history table. The pilots and
// the mission it owes are moot: the next start empties those tables anyway.
void add_flight_changes(const FeedEvent &event, const Mirror::Progress &progress, std::vector<FeedEvent> &out)
{
    if (!event.touches_history())
        return;
    const auto step = progress.step;
    switch (event.kind) {
    case Kind::Join:
        if (step <= 2 && !(step > 0 && progress.is_new))
            out.push_back(flight_change(Kind::HistoryClose, event));
        if (step <= 3)
            out.push_back(flight_change(Kind::HistoryOpen, event));
        break;
    case Kind::Leave:
        if (step <= 2)
            out.push_back(flight_change(Kind::HistoryClose, event));
        break;
    case Kind::Disconnected:
        if (step <= 3)
            out.push_back(flight_change(Kind::HistoryCloseAll, event));
        break;
    case Kind::Shutdown:
        if (step <= 1)
            out.push_back(flight_change(Kind::HistoryCloseAll, event));
        break;
    case Kind::HistoryOpen:
    case Kind::HistoryClose:
    case Kind::HistoryCloseAll:
        if (step <= 1)
            out.push_back(event);
        break;
    default: break;
    }
}

bool from_journal(const FeedEvent &event)
{
    return event.kind == Kind::HistoryOpen || event.kind == Kind::HistoryClose || event.kind == Kind::HistoryCloseAll;
}

QByteArray number(std::size_t n) { return QByteArray::number(qulonglong(n)); }

} // namespace

DbWorker::DbWorker(Connection &connection, MirrorReports &reports, Options options)
    : connection_(connection), mirror_(connection, reports), reports_(reports), options_(std::move(options))
{
}

DbWorker::~DbWorker()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        deadline_ = Clock::now();
        finish_last_.reset();
        inbox_.clear();
    }
    wake_.notify_one();
    connection_.abort();
    thread_.join();
}

void DbWorker::start(bool database_down)
{
    if (database_down) {
        holding_ = true;
        retry_wait_ = options_.first_retry;
        next_try_ = Clock::now() + retry_wait_;
    }
    thread_ = std::thread([this] { run(); });
}

void DbWorker::post(FeedEvent event)
{
    {
        std::lock_guard lock(mutex_);
        inbox_.push_back(std::move(event));
        ++posted_;
    }
    wake_.notify_one();
}

void DbWorker::post_journal(std::vector<FeedEvent> events)
{
    {
        std::lock_guard lock(mutex_);
        journal_left_ += events.size();
        for (FeedEvent &event : events)
            inbox_.push_back(std::move(event));
        posted_ += events.size();
    }
    wake_.notify_one();
}

bool DbWorker::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = posted_;
    return answered_.wait_for(lock, timeout, [&] { return handled_ >= ticket || stopped_; });
}

std::size_t DbWorker::held_count() const
{
    std::lock_guard lock(mutex_);
    return held_size_;
}

void DbWorker::run()
{
    std::deque<FeedEvent> batch;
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
            else
                wake_.wait(lock, has_work);
            batch.swap(inbox_);
            draining = drain_asked_ > drain_done_;
            stopping = stop_;
            deadline = deadline_;
        }
        for (FeedEvent &event : batch)
            handle(std::move(event));
        if (holding_ && (draining || Clock::now() >= next_try_))
            try_again(deadline);
        {
            std::lock_guard lock(mutex_);
            handled_ += batch.size();
            answered_.notify_all();
        }
        batch.clear();
        if (draining) {
            Drained drained = holding_ ? journal_held(drain_last_) : Drained{};
            std::lock_guard lock(mutex_);
            drained_ = drained;
            drain_done_ = drain_asked_;
            answered_.notify_all();
        }
        if (stopping) {
            std::optional<FeedEvent> last;
            {
                std::lock_guard lock(mutex_);
                last = finish_last_;
            }
            if (last)
                handle(std::move(*last));
            if (holding_)
                journal_held(std::nullopt);
            std::lock_guard lock(mutex_);
            stopped_ = true;
            answered_.notify_all();
            return;
        }
    }
}

void DbWorker::handle(FeedEvent event)
{
    if (holding_ && event.has_statements()) {
        hold(std::move(event), {});
        return;
    }
    Mirror::Progress progress;
    try {
        mirror_.apply(event, progress);
        done_with(event);
    } catch (const DbOutage &outage) {
        enter_outage(outage);
        hold(std::move(event), progress);
    }
}

void DbWorker::hold(FeedEvent event, Mirror::Progress progress)
{
    mirror_.report_held(event, progress);
    if (held_.size() >= options_.held_limit) {
        if (lost_++ == 0)
            reports_.logged(ru("Очередь событий для базы данных заполнена (") + number(options_.held_limit) +
                            ru("): следующие события в базу не попадут"));
        return;
    }
    held_.push_back({std::move(event), progress});
    std::lock_guard lock(mutex_);
    held_size_ = held_.size();
}

void DbWorker::enter_outage(const DbOutage &outage)
{
    holding_ = true;
    retry_wait_ = options_.first_retry;
    next_try_ = Clock::now() + retry_wait_;
    reports_.logged(ru("База данных недоступна (") + to_cp1251(QString::fromUtf8(outage.what())) +
                    ru("): события ждут её возвращения"));
}

void DbWorker::try_again(std::optional<Clock::time_point> deadline)
{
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
    } catch (const DbError &error) {
        if (options_.retry_failed)
            options_.retry_failed(error);
        backoff();
        return;
    }
    if (options_.reconnected)
        options_.reconnected();
    if (!replay(deadline))
        backoff();
}

bool DbWorker::replay(std::optional<Clock::time_point> deadline)
{
    std::size_t written = 0;
    while (!held_.empty()) {
        if (deadline && Clock::now() >= *deadline)
            return false;
        Held &next = held_.front();
        try {
            mirror_.apply(next.event, next.progress);
        } catch (const DbOutage &) {
            return false;
        }
        done_with(next.event);
        held_.pop_front();
        ++written;
        if ((written & 1023) == 0) {
            std::lock_guard lock(mutex_);
            held_size_ = held_.size();
        }
    }
    holding_ = false;
    QByteArray line = ru("База данных снова доступна: записано отложенных событий: ") + number(written);
    if (lost_ > 0)
        line += ru(", потеряно: ") + number(lost_);
    // The line goes out before the count drops to zero, so whoever sees nothing held also
    // finds the line among the reports.
    reports_.logged(line);
    lost_ = 0;
    {
        std::lock_guard lock(mutex_);
        held_size_ = 0;
    }
    return true;
}

void DbWorker::done_with(const FeedEvent &event)
{
    if (!from_journal(event))
        return;
    bool all_written = false;
    {
        std::lock_guard lock(mutex_);
        if (journal_left_ > 0)
            all_written = --journal_left_ == 0;
    }
    if (all_written && !options_.journal_path.isEmpty())
        QFile::remove(options_.journal_path);
}

DbWorker::Drained DbWorker::journal_held(std::optional<FeedEvent> last)
{
    Drained drained;
    // The start-up's own clean-up is moot at exit: the next start does it again.
    drained.held = lost_ + std::size_t(std::count_if(held_.begin(), held_.end(), [](const Held &held) {
                       return held.event.kind != Kind::Startup;
                   }));
    std::vector<FeedEvent> changes;
    for (const Held &held : held_)
        add_flight_changes(held.event, held.progress, changes);
    if (last)
        add_flight_changes(*last, {}, changes);
    held_.clear();
    {
        std::lock_guard lock(mutex_);
        held_size_ = 0;
        journal_left_ = 0; // what was left of the old journal is in the new one
    }
    drained.journaled = changes.size();
    if (!changes.empty() && !options_.journal_path.isEmpty())
        drained.journal_error = write_flight_journal(options_.journal_path, changes);
    return drained;
}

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

DbWorker::Drained DbWorker::drain(Clock::time_point deadline, const FeedEvent &last)
{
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

bool DbWorker::finish(Clock::time_point deadline, std::optional<FeedEvent> last)
{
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
