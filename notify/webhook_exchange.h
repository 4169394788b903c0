#pragma once
// One POST to a webhook and its answer's status, on a socket of our own. The endpoint is as
// hostile as the feed: the answer is read for its status line and headers alone, at most
// answer_limit bytes of them with the socket's own buffer kept below that, and the whole
// exchange ends at a deadline however slowly bytes come. Qt's network access manager is not
// used for this: it takes in a body as fast as the endpoint sends it, before any signal of
// ours can stop it, and its time-out only measures silence.
#include "text/thread_check.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>
#include <chrono>

class QTcpSocket;

namespace qvt {

class WebhookExchange : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 0;         // 0: none came
        QByteArray retry_after; // the header's value, as sent
        bool passing = false;   // no status, for a reason that may pass (refused, closed, late)
        QString why;            // no status: why
    };

    WebhookExchange(const QUrl &url, const QList<QSslCertificate> &authority, const QByteArray &body,
                    qint64 answer_limit, std::chrono::milliseconds deadline, QObject *parent);
    ~WebhookExchange() override;

signals:
    // Once; the exchange may be deleted from a slot connected to it.
    void finished(const qvt::WebhookExchange::Answer &answer);

private:
    void send_request();
    void readable();
    void end(Answer answer);

    QUrl url_;
    QByteArray body_;
    qint64 answer_limit_;
    std::chrono::milliseconds deadline_length_;
    QTcpSocket *socket_ = nullptr;
    QTimer deadline_;
    QByteArray head_;
    bool ended_ = false;
    ThreadCheck thread_check_; // the sender's
};

} // namespace qvt
