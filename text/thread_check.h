#pragma once
// An object that lives on one thread checks it where it is entered. A call from another thread
// would race on its state without a sign, so it stops the program at once and names the call and
// both threads, in every build: Q_ASSERT is compiled out of ours, and the check is one comparison.
#include <QThread>

namespace qvt {

class ThreadCheck {
public:
    // Bound to the thread that makes it; an object moved to a thread of its own binds again
    // there before its first call.
    ThreadCheck() : thread_(QThread::currentThread()) {}
    void bind_here() { thread_ = QThread::currentThread(); }
    void bind(const QThread *thread) { thread_ = thread; }

    void check(const char *where) const
    {
        if (QThread::currentThread() != thread_) [[unlikely]]
            fail(where);
    }
    bool here() const { return QThread::currentThread() == thread_; }

private:
    [[noreturn]] void fail(const char *where) const;

    const QThread *thread_;
};

} // namespace qvt
