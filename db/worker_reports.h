#pragma once
// The road back from the database worker: what the mirror reports on the worker's thread waits
// here, in order, until the main thread takes it. The first report after a quiet spell wakes
// the main thread once; it then takes everything that has piled up in one go.
#include "db/mirror.h"

#include <QByteArray>
#include <functional>
#include <mutex>
#include <vector>

struct WorkerReport {
    enum class Kind : std::uint8_t { Log, Players, Mission, Online };
    Kind kind;
    std::int32_t value = 0; // Players; Online (0 or 1)
    QByteArray text;        // Log, Mission
};

class WorkerReports : public MirrorReports {
public:
    // wake runs on the worker's thread: it must only post to the main thread.
    explicit WorkerReports(std::function<void()> wake) : wake_(std::move(wake)) {}

    void logged(const QByteArray &text) override { push({WorkerReport::Kind::Log, 0, text}); }
    void players_changed(std::int32_t players) override { push({WorkerReport::Kind::Players, players, {}}); }
    void mission_changed(const QByteArray &mission) override { push({WorkerReport::Kind::Mission, 0, mission}); }
    void online_changed(bool online) override { push({WorkerReport::Kind::Online, online ? 1 : 0, {}}); }

    std::vector<WorkerReport> take();

private:
    void push(WorkerReport report);

    std::function<void()> wake_;
    std::mutex mutex_;
    std::vector<WorkerReport> reports_;
};
