#pragma once
// The road back from the database worker: what the mirror reports on the worker's thread waits
// here, in order, until the main thread takes it. The first report after a quiet spell wakes
// the main thread once; it then takes everything that has piled up in one go.
#include "db/mirror_reports.h"

#include <QString>
#include <functional>
#include <mutex>
#include <vector>

namespace qvt {

class WorkerReports : public MirrorReports {
public:
    // wake runs on the worker's thread: it must only post to the main thread.
    explicit WorkerReports(std::function<void()> wake) : wake_(std::move(wake)) {}

    void logged(const QString &text) override;

    // The lines so far, oldest first.
    std::vector<QString> take();

private:
    std::function<void()> wake_;
    std::mutex mutex_;
    std::vector<QString> reports_;
};

} // namespace qvt
