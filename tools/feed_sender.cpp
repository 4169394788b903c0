/*
 * Sends script steps over a socket, driven by one single-shot timer. Once connected,
 * schedule_next() turns the pauses ahead into a wait, on_timer() writes one message, and
 * check_written() schedules again when the socket's buffer is empty; past the last step on_timer()
 * closes instead. The endings meet in finish(), which reports once. next_ and done_ are not reset,
 * so an object plays its script one time.
 */
#include "tools/feed_sender.h"

#include <algorithm>
#include <limits>

FeedSender::FeedSender(QList<FeedStep> steps, FeedTiming timing, QObject *parent)
    : QObject(parent), steps_(std::move(steps)), timing_(timing), socket_(this), timer_(this)
{
    messages_ = int(std::count_if(steps_.cbegin(), steps_.cend(),
                                  [](const FeedStep &step) { return step.kind == FeedStep::Message; }));
    if (timing_.burst) {
        QByteArray all;
        // Pauses carry no bytes, so they add nothing here: a, @sleep 800, b becomes the one
        // message ab.
        for (const FeedStep &step : std::as_const(steps_))
            all += step.bytes;
        steps_ = {FeedStep::message(all)};
    }
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.callOnTimeout(this, &FeedSender::on_timer);
    connect(&socket_, &QTcpSocket::connected, this, &FeedSender::on_connected);
    connect(&socket_, &QTcpSocket::bytesWritten, this, &FeedSender::check_written);
    connect(&socket_, &QTcpSocket::disconnected, this, &FeedSender::on_disconnected);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &FeedSender::on_error);
}

void FeedSender::start(const QString &host, quint16 port)
{
    peer_ = QStringLiteral("%1:%2").arg(host).arg(port);
    socket_.connectToHost(host, port);
}

void FeedSender::on_connected() { schedule_next(); }

// Pauses before a message add up; the gap only keeps two messages from running together.
int FeedSender::wait_at(const QList<FeedStep> &steps, qsizetype *next, const FeedTiming &timing, bool any_sent)
{
    constexpr qint64 longest = std::numeric_limits<int>::max();
    qint64 pause = 0;
    while (*next < steps.size() && steps[*next].kind == FeedStep::Pause)
        pause = std::min(pause + std::max(steps[(*next)++].ms, 0), longest);
    // With a gap of 50, pauses of 20 and 40 wait 60, and a lone 30 waits 50. After the last
    // message a pause of 500 and a hold of 1000 wait 1500.
    if (*next == steps.size())
        pause += std::max(timing.hold_ms, 0);
    else if (any_sent)
        pause = std::max<qint64>(pause, timing.gap_ms);
    return int(std::min(pause, longest));
}

void FeedSender::schedule_next() { timer_.start(wait_at(steps_, &next_, timing_, sent_ > 0)); }

void FeedSender::on_timer()
{
    if (next_ == steps_.size()) {
        // Set first, as disconnectFromHost() may reach on_disconnected() from inside.
        closing_ = true;
        socket_.disconnectFromHost();
        if (socket_.state() == QAbstractSocket::UnconnectedState)
            finish(true, {});
        return;
    }
    const QByteArray &message = steps_[next_++].bytes;
    waiting_for_write_ = true;
    socket_.write(message);
    ++sent_;
    emit sent(message);
    socket_.flush(); // may report bytesWritten from inside
    check_written();
}

// The gap starts when the bytes are with the system, not when they are queued.
void FeedSender::check_written()
{
    if (!waiting_for_write_ || socket_.bytesToWrite() > 0)
        return;
    // A bytesWritten signal and the direct call in on_timer() can both get here for one message;
    // clearing the flag lets one through. A second schedule_next() would find the pauses already
    // skipped and restart the timer with the bare gap.
    waiting_for_write_ = false;
    schedule_next();
}

void FeedSender::on_disconnected()
{
    if (closing_)
        finish(true, {});
    else
        finish(false,
               QStringLiteral("%1 closed the connection after %2 of %3 messages").arg(peer_).arg(sent_).arg(messages_));
}

void FeedSender::on_error()
{
    if (closing_ || socket_.error() == QAbstractSocket::RemoteHostClosedError)
        return; // on_disconnected() tells these apart
    finish(false, QStringLiteral("%1: %2").arg(peer_, socket_.errorString()));
}

void FeedSender::finish(bool ok, const QString &error)
{
    if (done_)
        return;
    // Set before abort(), whose disconnected signal can lead back here.
    done_ = true;
    timer_.stop();
    if (!ok)
        socket_.abort();
    emit finished(ok, error);
}
