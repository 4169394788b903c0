/*
 * Public calls only queue commands under the mutex and wake one thread, which takes the whole
 * queue in one swap and does the disk work with the mutex free. Commands run in the order they
 * were queued, so an append lands in the journal started by the begin before it. Lines gather in a
 * buffer that is written and synced by count, by age, on close and at exit. The descriptor, buffer
 * and error text belong to that thread alone; the line count and the close result cross threads
 * under the mutex. Without an open descriptor, lines are dropped until the next begin.
 */
#include "db/journal_spool.h"

#include "db/flight_journal.h"
#include "files/safe_file.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvt {

using namespace Qt::StringLiterals;

// The thread is the last member declared, so run() starts only once the mutex, queue and options
// exist.
JournalSpool::JournalSpool(QString path, Options options, std::function<void(const QString &)> problem)
    : path_(std::move(path)), options_(options), problem_(std::move(problem)), thread_([this] { run(); })
{
}

// Stopping does not cut work short: run() leaves its loop only when the queue is empty too, and
// the file stays on disk.
JournalSpool::~JournalSpool()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void JournalSpool::begin(QByteArray header, std::vector<MirrorEvent> events)
{
    if (path_.isEmpty())
        return;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Begin{std::move(header), std::move(events)});
    }
    wake_.notify_one();
}

void JournalSpool::append(const MirrorEvent &event)
{
    // An event without lines is kept out here, so it never starts the sync clock.
    if (path_.isEmpty() || journal_line_count(event) == 0)
        return;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(event);
    }
    wake_.notify_one();
}

void JournalSpool::discard()
{
    if (path_.isEmpty())
        return;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Discard{});
    }
    wake_.notify_one();
}

JournalSpool::Closed JournalSpool::close()
{
    if (path_.isEmpty())
        return {};
    std::unique_lock lock(mutex_);
    queue_.push_back(Close{});
    // Taken under the same lock as the push, so tickets follow queue order: of two callers holding
    // 1 and 2, the first may return once close_done_ is 1.
    const std::uint64_t ticket = ++close_asked_;
    wake_.notify_one();
    closed_.wait(lock, [&] { return close_done_ >= ticket; });
    return last_close_;
}

std::size_t JournalSpool::lines_written() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

void JournalSpool::run()
{
    QThread::currentThread()->setObjectName("journal");
    spool_thread_.bind_here();
    std::deque<Command> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            const auto has_work = [&] { return !queue_.empty() || stop_; };
            // With lines pending the sleep ends at the oldest one's deadline; with none there is
            // nothing to time.
            if (unsynced_lines_ > 0)
                wake_.wait_until(lock, first_unsynced_ + options_.sync_interval, has_work);
            else
                wake_.wait(lock, has_work);
            if (queue_.empty() && stop_)
                break;
            batch.swap(queue_);
        }
        for (Command &command : batch) {
            if (auto *event = std::get_if<MirrorEvent>(&command)) {
                buffer_ += journal_lines(*event);
                // Counts one per event, even for a join that yields two lines; the first sets the
                // deadline for the group.
                if (unsynced_lines_++ == 0)
                    first_unsynced_ = std::chrono::steady_clock::now();
                if (unsynced_lines_ >= options_.sync_events)
                    write_out(true);
            } else if (auto *begin = std::get_if<Begin>(&command)) {
                start_file(*begin);
            } else if (std::holds_alternative<Discard>(command)) {
                drop_file();
            } else {
                write_out(true);
                // Locked only after write_out, which takes this non-recursive mutex itself.
                std::lock_guard lock(mutex_);
                last_close_ = {lines_, error_};
                ++close_done_;
                closed_.notify_all();
            }
        }
        batch.clear();
        // A steady stream of commands keeps the wait from timing out, so the age is checked after
        // each batch as well.
        if (unsynced_lines_ > 0 && std::chrono::steady_clock::now() >= first_unsynced_ + options_.sync_interval)
            write_out(true);
    }
    write_out(true);
    if (fd_ >= 0)
        ::close(fd_);
}

void JournalSpool::start_file(const Begin &begin)
{
    spool_thread_.check("JournalSpool::start_file");
    drop_file();
    error_.clear();
    try {
        write_flight_journal(path_, begin.header, begin.events);
    } catch (const FileError &error) {
        return failed(error.reason());
    }
    try {
        fd_ = open_to_append(path_);
    } catch (const FileError &error) {
        return failed("Cannot open " + path_ + ": " + error.reason());
    }
    std::size_t lines = 0;
    for (const MirrorEvent &event : begin.events)
        lines += journal_line_count(event);
    std::lock_guard lock(mutex_);
    lines_ = lines;
}

void JournalSpool::write_out(bool sync)
{
    spool_thread_.check("JournalSpool::write_out");
    if (buffer_.isEmpty())
        return;
    // Line breaks inside fields are escaped, so each '\n' ends one record.
    const std::size_t lines = std::size_t(buffer_.count('\n'));
    if (fd_ >= 0) {
        const char *data = buffer_.constData();
        qsizetype left = buffer_.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed("Cannot write " + path_ + ": " + QString::fromLocal8Bit(std::strerror(errno)));
                break;
            }
            // A write may take only part of the buffer; the rest goes in the next round.
            data += n;
            left -= n;
        }
        // A failed write has already set fd_ to -1, which skips both the sync and the line count
        // below.
        if (fd_ >= 0 && sync && options_.sync(fd_) != 0)
            failed("Cannot sync " + path_ + ": " + QString::fromLocal8Bit(std::strerror(errno)));
    }
    buffer_.clear();
    unsynced_lines_ = 0;
    if (fd_ >= 0) {
        std::lock_guard lock(mutex_);
        lines_ += lines;
    }
}

void JournalSpool::drop_file()
{
    spool_thread_.check("JournalSpool::drop_file");
    // Lines still buffered belong to the journal being dropped and must not reach the next one.
    buffer_.clear();
    unsynced_lines_ = 0;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        remove_journal(path_);
    }
    std::lock_guard lock(mutex_);
    lines_ = 0;
}

void JournalSpool::failed(const QString &error)
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // One line per spell of failure: a full disk would otherwise say so for every event.
    if (error_.isEmpty() && problem_)
        problem_(u"Журнал полетов не записывается: "_s + error + u"; события ждут базу данных только в памяти"_s);
    // Kept until the next begin, so a later close() still reports it.
    error_ = error;
}

} // namespace qvt
