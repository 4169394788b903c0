/*
 * Passes text lines between threads under one mutex.
 */
#include "db/worker_reports.h"

namespace qvt {

void WorkerReports::logged(const QString &text)
{
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = reports_.empty();
        reports_.push_back(text);
    }
    // Runs after the lock is released, so a wake_ that leads straight to take() cannot deadlock on
    // mutex_.
    if (first && wake_)
        wake_();
}

std::vector<QString> WorkerReports::take()
{
    std::vector<QString> taken;
    std::lock_guard lock(mutex_);
    taken.swap(reports_);
    return taken;
}

} // namespace qvt
