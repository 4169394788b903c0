/*
 * Carries SIGTERM and SIGINT from the handler to the event loop as quit_requested, one byte per
 * signal over a socket pair. The pair is file-wide, since a handler is given no object, so only
 * one QuitSignals may exist at a time.
 */
#include "station/quit_signals.h"

#include "text/cp1251.h"
#include "text/error.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

int pipe_fds[2] = {-1, -1};

void on_signal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    // write() is allowed in a signal handler; on a full buffer this non-blocking end fails at once
    // instead of hanging the interrupted thread.
    [[maybe_unused]] const auto written = ::write(pipe_fds[1], &byte, 1);
}

} // namespace

// The pipe is made before any part of the object is: a constructor that throws after its QObject
// was made would leave Qt to unwind a half-made object.
QuitSignals::QuitSignals(QObject *parent) : QuitSignals(make_pipe(), parent) {}

int QuitSignals::make_pipe()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipe_fds) != 0)
        throw Error(QStringLiteral("SIGTERM and SIGINT cannot be caught for a clean stop: the pipe their handler "
                                   "writes to (socketpair) was not made: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return pipe_fds[0];
}

QuitSignals::QuitSignals(int read_end, QObject *parent) : QObject(parent)
{
    notifier_ = std::make_unique<QSocketNotifier>(read_end, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::drain);
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Restartable system calls resume after the signal instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    // Default handling returns before the pair is closed, so a later signal ends the process
    // rather than writing to a closed descriptor.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    notifier_.reset();
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    pipe_fds[0] = pipe_fds[1] = -1;
}

QString QuitSignals::cause(int signal_number)
{
    const char *name = signal_number == SIGTERM ? "SIGTERM" : signal_number == SIGINT ? "SIGINT" : nullptr;
    return u"сигнал "_s + (name ? QString::fromLatin1(name) : QString::number(signal_number));
}

void QuitSignals::drain()
{
    unsigned char byte = 0;
    // An empty pair makes read() return -1, which ends the loop; SIGTERM then SIGINT waiting
    // together emit 15, then 2.
    while (::read(pipe_fds[0], &byte, 1) == 1)
        emit quit_requested(byte);
}

} // namespace qvt
