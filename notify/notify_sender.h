#pragma once
// The notifier's side on its own thread: the coalescing window, the HTTP(S) requests, the
// retries, the last sending at a stop. Made by Notifier and moved to its thread; every member
// is used there alone.
#include "metrics/metrics.h"
#include "notify/notifier.h"
#include "notify/webhook_exchange.h"
#include "text/thread_check.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>

namespace qvt {

// Retry-After in seconds, or an HTTP date; nothing when it is neither. The endpoint is not
// trusted with the arithmetic: any number of digits reads, and what is past `longest` is
// `longest`, before a multiplication could overflow.
std::optional<std::chrono::milliseconds> retry_after_wait(const QByteArray &header, std::chrono::milliseconds longest);

class NotifySender : public QObject {
    Q_OBJECT
public:
    NotifySender(Notifier &owner, NotifySetup setup, std::shared_ptr<Metrics> metrics, Notifier::Options options);

    // The notifications' thread, which the sender moves to before its first call.
    void bind_thread(const QThread *thread) { thread_check_.bind(thread); }

    // Something is waiting: the window opens unless a message is already on its way.
    void wake();
    // The program stops: what waits leaves now, without a window, and a failure is not tried
    // again. The owner is told through Notifier::flushed once nothing is left.
    void flush();
    // The stop's time is up: the message on its way is dropped. Returns the notices that were
    // not delivered at all during the flush, this one and those still waiting included.
    std::uint64_t abandon();

private:
    void send_waiting();
    void send();
    void answered(const WebhookExchange::Answer &answer);
    void done();
    void give_up(const QString &why);
    std::chrono::milliseconds next_wait(const WebhookExchange::Answer &answer) const;
    QString reason(const WebhookExchange::Answer &answer) const;

    Notifier &owner_;
    NotifySetup setup_;
    std::shared_ptr<Metrics> metrics_;
    Notifier::Options options_;
    QTimer window_;
    QTimer retry_;
    WebhookExchange *exchange_ = nullptr; // the try on its way
    QList<Notice> notices_;               // the message on its way
    std::uint64_t dropped_ = 0;
    int attempt_ = 0;
    bool busy_ = false;
    bool flushing_ = false;
    std::uint64_t unsent_at_stop_ = 0;
    ThreadCheck thread_check_; // the notifications' thread, bound when the sender moves there
};

} // namespace qvt
