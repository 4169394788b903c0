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
    int gap_ms = 50;
    // Everything in one write, pauses ignored: how messages that merge look to the receiver.
    bool burst = false;
    // Stay connected this long after the last message; closing means the mission is over.
    int hold_ms = 0;
};

class FeedSender : public QObject {
    Q_OBJECT
public:
    FeedSender(QList<FeedStep> steps, FeedTiming timing, QObject *parent = nullptr);

    void start(const QString &host, quint16 port);

    // How long to wait at step `next` before the message that follows the pauses there, or
    // before closing past the last one; moves `next` to that message. A script's pauses, and
    // the hold after them, may add up past what a timer takes: the wait stops at the longest.
    static int wait_at(const QList<FeedStep> &steps, qsizetype *next, const FeedTiming &timing, bool any_sent);

signals:
    void sent(const QByteArray &message);
    // Once, after the normal close, or with what went wrong.
    void finished(bool ok, const QString &error);

private:
    void on_connected();
    void schedule_next();
    void on_timer();
    void check_written();
    void on_disconnected();
    void on_error();
    void finish(bool ok, const QString &error);

    QList<FeedStep> steps_;
    FeedTiming timing_;
    QTcpSocket socket_;
    QTimer timer_;
    QString peer_;
    qsizetype next_ = 0;
    int messages_ = 0;
    int sent_ = 0;
    bool waiting_for_write_ = false;
    bool closing_ = false;
    bool done_ = false;
};
