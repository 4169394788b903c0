/*
 * Passes notices from the posting threads to a sender living on its own thread. The mutex guards
 * the queue, the dropped count and the stop flags; calls to the sender go through its event loop.
 * Stopping runs begin_finish, then end_finish, then the destructor.
 */
#include "notify/notifier.h"

#include "notify/notify_sender.h"

namespace qvt {

Notifier::Notifier(NotifySetup setup, std::shared_ptr<Metrics> metrics, Options options)
    : queue_limit_(options.queue_limit), thread_(std::make_unique<QThread>())
{
    thread_->setObjectName("notifications");
    sender_ = new NotifySender(*this, std::move(setup), std::move(metrics), options);
    // Moved before the thread starts, so queued calls run there.
    sender_->moveToThread(thread_.get());
    sender_->bind_thread(thread_.get());
    thread_->start();
}

Notifier::~Notifier()
{
    // The sender and its connections go on their own thread; a message in flight is dropped.
    NotifySender *sender = sender_;
    // Blocks until the sender is deleted, while its event loop still runs; on the notifier's own
    // thread this would deadlock.
    QMetaObject::invokeMethod(
        sender, [sender] { delete sender; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

void Notifier::post(Notice notice)
{
    bool first = false;
    {
        const std::lock_guard lock(mutex_);
        if (closed_)
            return;
        if (waiting_.size() >= queue_limit_) {
            ++dropped_;
            return;
        }
        // Only the notice that finds the queue empty wakes the sender; take() empties it, so the
        // next one wakes it again.
        first = waiting_.empty();
        waiting_.push_back(std::move(notice));
    }
    if (first)
        QMetaObject::invokeMethod(sender_, &NotifySender::wake, Qt::QueuedConnection);
}

void Notifier::begin_finish()
{
    {
        const std::lock_guard lock(mutex_);
        if (closed_)
            return;
        closed_ = true;
    }
    NotifySender *sender = sender_;
    QMetaObject::invokeMethod(
        sender, [sender] { sender->flush(); }, Qt::QueuedConnection);
}

std::uint64_t Notifier::end_finish(std::chrono::steady_clock::time_point until)
{
    {
        std::unique_lock lock(mutex_);
        if (abandoned_)
            return 0;
        abandoned_ = true;
        // Returns at the deadline even when nothing was flushed; abandon() then counts what is
        // left.
        flushed_changed_.wait_until(lock, until, [this] { return flushed_; });
    }
    NotifySender *sender = sender_;
    std::uint64_t unsent = 0;
    QMetaObject::invokeMethod(
        sender, [sender, &unsent] { unsent = sender->abandon(); }, Qt::BlockingQueuedConnection);
    return unsent;
}

void Notifier::mark_flushed()
{
    {
        // Set under the lock, so the waiter cannot miss it between its check and its sleep.
        const std::lock_guard lock(mutex_);
        flushed_ = true;
    }
    flushed_changed_.notify_all();
}

Notifier::Batch Notifier::take()
{
    const std::lock_guard lock(mutex_);
    Batch batch{std::move(waiting_), dropped_};
    // A moved-from deque has no promised content, so it is emptied explicitly.
    waiting_.clear();
    dropped_ = 0;
    return batch;
}

bool Notifier::has_waiting() const
{
    const std::lock_guard lock(mutex_);
    return !waiting_.empty() || dropped_ > 0;
}

} // namespace qvt
