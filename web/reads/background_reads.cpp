/*
 * Queues work to an object living on a thread with its own event loop, so pieces run one at a time
 * in the order given.
 */
#include "web/reads/background_reads.h"

#include <QEventLoop>
#include <QMetaObject>

namespace qvt {

BackgroundReads::BackgroundReads() : thread_(std::make_unique<QThread>()), context_(std::make_unique<QObject>())
{
    thread_->setObjectName("statistics reads");
    context_->moveToThread(thread_.get());
    thread_->start();
}

BackgroundReads::~BackgroundReads()
{
    thread_->quit();
    // The thread must have ended before the members are destroyed.
    thread_->wait();
}

void BackgroundReads::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

// Must not be called from the reads' thread itself, which would wait for itself forever.
void BackgroundReads::run(std::function<void()> work)
{
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::BlockingQueuedConnection);
}

} // namespace qvt
