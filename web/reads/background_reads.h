#pragma once
// A thread of its own for the statistics page's database reads, so that a slow statement
// holds up no answer: the page's thread hands it work and goes on answering from what is kept.
#include <QThread>
#include <functional>
#include <memory>

namespace qvt {

class BackgroundReads {
public:
    BackgroundReads();
    ~BackgroundReads(); // finishes the work in progress, drops the rest
    BackgroundReads(const BackgroundReads &) = delete;
    BackgroundReads &operator=(const BackgroundReads &) = delete;

    const QThread *thread() const { return thread_.get(); }
    // Runs work on the thread, after what was handed over before it.
    void post(std::function<void()> work);
    // The same, and returns once it has run.
    void run(std::function<void()> work);

private:
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_; // lives on the thread: work is queued to it
};

} // namespace qvt
