#include "db/worker_reports.h"

void WorkerReports::push(WorkerReport report)
{
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = reports_.empty();
        reports_.push_back(std::move(report));
    }
    if (first && wake_)
        wake_();
}

std::vector<WorkerReport> WorkerReports::take()
{
    std::vector<WorkerReport> taken;
    std::lock_guard lock(mutex_);
    taken.swap(reports_);
    return taken;
}
