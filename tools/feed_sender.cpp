#include "tools/feed_sender.h"

#include <algorithm>
#include <limits>

FeedSender::FeedSender(QList<FeedStep> steps, FeedTiming timing, QObject *parent)
    : QObject(parent), m_steps(std::move(steps)), m_timing(timing), m_socket(this), m_timer(this)
{
    m_messages = int(std::count_if(m_steps.cbegin(), m_steps.cend(),
                                   [](const FeedStep &step) { return step.kind == FeedStep::Message; }));
    if (m_timing.burst) {
        QByteArray all;
        for (const FeedStep &step : std::as_const(m_steps))
            all += step.bytes;
        m_steps = {FeedStep::message(all)};
    }
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.callOnTimeout(this, &FeedSender::onTimer);
    connect(&m_socket, &QTcpSocket::connected, this, &FeedSender::onConnected);
    connect(&m_socket, &QTcpSocket::bytesWritten, this, &FeedSender::checkWritten);
    connect(&m_socket, &QTcpSocket::disconnected, this, &FeedSender::onDisconnected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &FeedSender::onError);
}

void FeedSender::start(const QString &host, quint16 port)
{
    m_peer = QStringLiteral("%1:%2").arg(host).arg(port);
    m_socket.connectToHost(host, port);
}

void FeedSender::onConnected() { scheduleNext(); }

// Pauses before a message add up; the gap only keeps two messages from running together.
int FeedSender::waitAt(const QList<FeedStep> &steps, qsizetype *next, const FeedTiming &timing, bool anySent)
{
    constexpr qint64 longest = std::numeric_limits<int>::max();
    qint64 pause = 0;
    while (*next < steps.size() && steps[*next].kind == FeedStep::Pause)
        pause = std::min(pause + std::max(steps[(*next)++].ms, 0), longest);
    if (*next == steps.size())
        pause += std::max(timing.holdMs, 0);
    else if (anySent)
        pause = std::max<qint64>(pause, timing.gapMs);
    return int(std::min(pause, longest));
}

void FeedSender::scheduleNext() { m_timer.start(waitAt(m_steps, &m_next, m_timing, m_sent > 0)); }

void FeedSender::onTimer()
{
    if (m_next == m_steps.size()) {
        m_closing = true;
        m_socket.disconnectFromHost();
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            finish(true, {});
        return;
    }
    const QByteArray &message = m_steps[m_next++].bytes;
    m_waitingForWrite = true;
    m_socket.write(message);
    ++m_sent;
    emit sent(message);
    m_socket.flush(); // may report bytesWritten from inside
    checkWritten();
}

// The gap starts when the bytes are with the system, not when they are queued.
void FeedSender::checkWritten()
{
    if (!m_waitingForWrite || m_socket.bytesToWrite() > 0)
        return;
    m_waitingForWrite = false;
    scheduleNext();
}

void FeedSender::onDisconnected()
{
    if (m_closing)
        finish(true, {});
    else
        finish(
            false,
            QStringLiteral("%1 closed the connection after %2 of %3 messages").arg(m_peer).arg(m_sent).arg(m_messages));
}

void FeedSender::onError()
{
    if (m_closing || m_socket.error() == QAbstractSocket::RemoteHostClosedError)
        return; // onDisconnected() tells these apart
    finish(false, QStringLiteral("%1: %2").arg(m_peer, m_socket.errorString()));
}

void FeedSender::finish(bool ok, const QString &error)
{
    if (m_done)
        return;
    m_done = true;
    m_timer.stop();
    if (!ok)
        m_socket.abort();
    emit finished(ok, error);
}
