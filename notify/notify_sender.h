#pragma once
// The notifier's side on its own thread: the coalescing window, the HTTP(S) requests, the
// retries. Made by Notifier and moved to its thread; every member is used there alone.
#include "metrics/metrics.h"
#include "notify/notifier.h"

#include <QNetworkReply>
#include <QObject>
#include <QTimer>

class QNetworkAccessManager;

namespace qvt {

class NotifySender : public QObject {
    Q_OBJECT
public:
    NotifySender(Notifier &owner, NotifySetup setup, std::shared_ptr<Metrics> metrics, Notifier::Options options);

    // Something is waiting: the window opens unless a message is already on its way.
    void wake();

private:
    void send_waiting();
    void send();
    void answered(QNetworkReply *reply);
    void done();
    void give_up(const QByteArray &why);
    std::chrono::milliseconds next_wait(QNetworkReply *reply) const;
    QByteArray reason(QNetworkReply *reply) const;

    Notifier &owner_;
    NotifySetup setup_;
    std::shared_ptr<Metrics> metrics_;
    Notifier::Options options_;
    QNetworkAccessManager *network_ = nullptr; // made on the thread, at the first message
    QTimer window_;
    QTimer retry_;
    QByteArray body_;
    int attempt_ = 0;
    bool busy_ = false;
};

} // namespace qvt
