#include "notify/notify_sender.h"

#include "notify/message_body.h"
#include "text/cp1251.h"

#include <QDateTime>
#include <algorithm>

namespace qvt {

using namespace Qt::StringLiterals;

std::optional<std::chrono::milliseconds> retry_after_wait(const QByteArray &header, std::chrono::milliseconds longest)
{
    using std::chrono::milliseconds;
    if (header.isEmpty())
        return std::nullopt;
    if (std::all_of(header.begin(), header.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const qint64 longest_s = longest.count() / 1000 + 1;
        qint64 seconds = 0;
        for (const char c : header) {
            seconds = seconds * 10 + (c - '0');
            if (seconds >= longest_s)
                return longest;
        }
        return std::min(milliseconds(seconds * 1000), longest);
    }
    // HTTP writes its dates in GMT by name ("Wed, 21 Oct 2015 07:28:00 GMT"), which Qt's RFC 2822
    // reading does not take; the same moment with a numeric zone is read.
    QString date = QString::fromLatin1(header);
    if (date.endsWith(QLatin1String(" GMT")))
        date = date.chopped(3) + QLatin1String("+0000");
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    return std::clamp(milliseconds(QDateTime::currentDateTimeUtc().msecsTo(when)), milliseconds(0), longest);
}

// The timers are children of this object so that they move with it to the notifier's thread; a
// QTimer can only be started on the thread it lives in.
NotifySender::NotifySender(Notifier &owner, NotifySetup setup, std::shared_ptr<Metrics> metrics,
                           Notifier::Options options)
    : owner_(owner), setup_(std::move(setup)), metrics_(std::move(metrics)), options_(options), window_(this),
      retry_(this)
{
    window_.setSingleShot(true);
    window_.setInterval(options_.coalesce);
    connect(&window_, &QTimer::timeout, this, &NotifySender::send_waiting);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &NotifySender::send);
}

void NotifySender::wake()
{
    thread_check_.check("NotifySender::wake");
    if (flushing_) {
        if (!busy_)
            send_waiting();
        return;
    }
    if (!busy_ && !window_.isActive())
        window_.start();
}

void NotifySender::send_waiting()
{
    Notifier::Batch batch = owner_.take();
    if (batch.notices.empty() && batch.dropped == 0) {
        done();
        return;
    }
    metrics_->count_notification_dropped(batch.dropped);
    notices_ = QList<Notice>(batch.notices.begin(), batch.notices.end());
    dropped_ = batch.dropped;
    attempt_ = 0;
    busy_ = true;
    send();
}

void NotifySender::send()
{
    thread_check_.check("NotifySender::send");
    ++attempt_;
    // Made at each try: a message that leaves late says when its events happened.
    const MessageBody::Sending sending{setup_.server, QDateTime::currentMSecsSinceEpoch(), options_.late_after.count()};
    exchange_ =
        new WebhookExchange(setup_.url, setup_.authority, MessageBody::make(setup_.format, sending, notices_, dropped_),
                            options_.answer_limit, options_.timeout, this);
    connect(exchange_, &WebhookExchange::finished, this, &NotifySender::answered);
}

void NotifySender::answered(const WebhookExchange::Answer &answer)
{
    thread_check_.check("NotifySender::answered");
    if (exchange_)
        exchange_->deleteLater();
    exchange_ = nullptr;
    // A redirection is not followed: a webhook is not a page, and its secret would go along.
    if (answer.status >= 200 && answer.status < 300) {
        metrics_->count_notification_sent();
        done();
        return;
    }
    const bool again = answer.status == 429 || answer.status >= 500 || (answer.status == 0 && answer.passing);
    if (again && attempt_ < options_.attempts && !flushing_) {
        retry_.start(next_wait(answer));
        return;
    }
    give_up(reason(answer));
}

std::chrono::milliseconds NotifySender::next_wait(const WebhookExchange::Answer &answer) const
{
    using std::chrono::milliseconds;
    if (const auto asked = retry_after_wait(answer.retry_after, options_.longest_retry_after))
        return *asked;
    milliseconds wait = options_.first_retry;
    for (int i = 1; i < attempt_ && wait < options_.last_retry; ++i)
        wait *= 2;
    return std::min(wait, options_.last_retry);
}

QString NotifySender::reason(const WebhookExchange::Answer &answer) const
{
    QString why = answer.status != 0 ? u"ответ HTTP "_s + QString::number(answer.status) : answer.why;
    // Qt's texts may quote the address: its path and query hold the webhook's secret.
    for (const QString &secret : {setup_.url.toString(), setup_.url.toString(QUrl::FullyEncoded),
                                  setup_.url.path(QUrl::FullyEncoded), setup_.url.path(), setup_.url.query()}) {
        if (secret.size() > 1)
            why.replace(secret, u"…"_s);
    }
    if (attempt_ > 1)
        why += u", попыток: "_s + QString::number(attempt_);
    return why;
}

void NotifySender::give_up(const QString &why)
{
    metrics_->count_notification_failed();
    // At a stop the main thread no longer reads these lines: the notices are counted instead,
    // and the stop's own line says how many.
    if (flushing_)
        unsent_at_stop_ += std::uint64_t(notices_.size()) + dropped_;
    else
        emit owner_.logged(u"Уведомление не отправлено на "_s + setup_.where() + u": "_s + why);
    done();
}

void NotifySender::done()
{
    busy_ = false;
    notices_.clear();
    dropped_ = 0;
    if (flushing_) {
        if (owner_.has_waiting())
            send_waiting();
        else
            owner_.mark_flushed();
        return;
    }
    // What came meanwhile waits for a window of its own, so that it too leaves as one message.
    if (owner_.has_waiting())
        window_.start();
}

void NotifySender::flush()
{
    thread_check_.check("NotifySender::flush");
    flushing_ = true;
    window_.stop();
    if (!busy_) {
        send_waiting();
    } else if (retry_.isActive()) {
        retry_.stop();
        send();
    }
    // else a try is on its way, and its answer goes on from done()
}

std::uint64_t NotifySender::abandon()
{
    thread_check_.check("NotifySender::abandon");
    window_.stop();
    retry_.stop();
    std::uint64_t unsent = unsent_at_stop_;
    if (busy_)
        unsent += std::uint64_t(notices_.size()) + dropped_;
    delete exchange_;
    exchange_ = nullptr;
    const Notifier::Batch left = owner_.take();
    unsent += std::uint64_t(left.notices.size()) + left.dropped;
    busy_ = false;
    notices_.clear();
    unsent_at_stop_ = 0;
    return unsent;
}

} // namespace qvt
