#pragma once
// Plays a script over one TCP connection the way a game server would: each message its own
// write, far enough apart that the receiver reads them one by one, then a normal close.
#include "tools/feed_script.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

struct FeedTiming {
    // The least pause between two messages. The receiver takes whatever one read returns for a
    // message, so messages sent closer than this may merge. A longer @sleep wins.
    int gapMs = 50;
    // Everything in one write, pauses ignored: how messages that merge look to the receiver.
    bool burst = false;
    // Stay connected this long after the last message; closing means the mission is over.
    int holdMs = 0;
};

class FeedSender : public QObject {
    Q_OBJECT
public:
    FeedSender(QList<FeedStep> steps, FeedTiming timing, QObject *parent = nullptr);

    void start(const QString &host, quint16 port);

    // How long to wait at step `next` before the message that follows the pauses there, or
    // before closing past the last one; moves `next` to that message. A script's pauses, and
    // the hold after them, may add up past what a timer takes: the wait stops at the longest.
    static int waitAt(const QList<FeedStep> &steps, qsizetype *next, const FeedTiming &timing, bool anySent);

signals:
    void sent(const QByteArray &message);
    // Once, after the normal close, or with what went wrong.
    void finished(bool ok, const QString &error);

private:
    void onConnected();
    void scheduleNext();
    void onTimer();
    void checkWritten();
    void onDisconnected();
    void onError();
    void finish(bool ok, const QString &error);

    QList<FeedStep> m_steps;
    FeedTiming m_timing;
    QTcpSocket m_socket;
    QTimer m_timer;
    QString m_peer;
    qsizetype m_next = 0;
    int m_messages = 0;
    int m_sent = 0;
    bool m_waitingForWrite = false;
    bool m_closing = false;
    bool m_done = false;
};
