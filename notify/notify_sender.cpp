/*
 * Sends queued notices to the webhook one message at a time. wake opens the window, its end takes
 * the whole queue and builds body_, and send posts it. answered then finishes, starts the retry
 * timer for the same body, or gives up; both endings pass through done, which opens a new window
 * if more has come. busy_ is true from taking a batch until done, waits between tries included.
 */
#include "notify/notify_sender.h"

#include "notify/message_body.h"
#include "text/cp1251.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QSslConfiguration>

namespace qvt {

namespace {

// An endpoint that is down, busy or silent may answer in a minute; a refused certificate, a
// malformed answer or a redirection will not be any better.
bool passing_trouble(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer's timeout
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return true;
    default: return false;
    }
}

} // namespace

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
    // A wake during a message is not lost: done looks at the queue itself. An open window is left
    // running, since restarting it would put the message off with each new wake.
    if (!busy_ && !window_.isActive())
        window_.start();
}

void NotifySender::send_waiting()
{
    Notifier::Batch batch = owner_.take();
    if (batch.notices.empty() && batch.dropped == 0)
        return;
    // Drops enter the metrics when a batch takes them over, once per batch, whatever becomes of
    // the message.
    metrics_->count_notification_dropped(batch.dropped);
    body_ = MessageBody::make(setup_.format, QList<Notice>(batch.notices.begin(), batch.notices.end()), batch.dropped);
    attempt_ = 0;
    busy_ = true;
    send();
}

void NotifySender::send()
{
    if (!network_) {
        // A network manager works on the thread it was made on, and the constructor runs before
        // the move to the notifier's thread.
        network_ = new QNetworkAccessManager(this);
        // A redirection is not followed: it comes back as a 3xx status, which answered gives up
        // on.
        network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy); // a webhook is not a page
    }
    ++attempt_;
    QNetworkRequest request(setup_.url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setHeader(QNetworkRequest::UserAgentHeader, "qvt/" SKYVEX_VERSION);
    // When the time runs out Qt aborts the transfer with OperationCanceledError, which
    // passing_trouble counts as worth another try.
    request.setTransferTimeout(int(options_.timeout.count()));
    if (!setup_.authority.isEmpty()) {
        // Starts from the default configuration, so the private certificates add to the system's
        // instead of replacing them.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(setup_.authority);
        request.setSslConfiguration(tls);
    }
    QNetworkReply *reply = network_->post(request, body_);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { answered(reply); });
}

void NotifySender::answered(QNetworkReply *reply)
{
    // Deleted later because this runs inside the reply's own signal; next_wait and reason below
    // still read it.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 200 && status < 300) {
        metrics_->count_notification_sent();
        done();
        return;
    }
    // Status 0 means no HTTP answer came, and only then does the network error decide. A 404 is
    // therefore final, whatever error Qt attaches to it.
    const bool again = status == 429 || status >= 500 || (status == 0 && passing_trouble(reply->error()));
    // attempt_ already counts the try just made: with 6 attempts the first five failures can be
    // retried and the sixth is given up.
    if (again && attempt_ < options_.attempts) {
        retry_.start(next_wait(reply));
        return;
    }
    give_up(reason(reply));
}

// Retry-After may be a number of seconds or a date. Seconds of 120 give 120000 ms; a date is
// measured from this machine's clock. Text that is neither, a negative number or a date already
// past falls through to the doubling wait.
std::chrono::milliseconds NotifySender::next_wait(QNetworkReply *reply) const
{
    using std::chrono::milliseconds;
    const QByteArray header = reply->rawHeader("Retry-After").trimmed();
    if (!header.isEmpty()) {
        bool number = false;
        const qint64 seconds = header.toLongLong(&number);
        qint64 ms = number ? seconds * 1000 : -1;
        if (!number) {
            const QDateTime when = QDateTime::fromString(QString::fromLatin1(header), Qt::RFC2822Date);
            if (when.isValid())
                ms = QDateTime::currentDateTimeUtc().msecsTo(when);
        }
        if (ms >= 0)
            return std::min(milliseconds(ms), options_.longest_retry_after);
    }
    // With the defaults, tries 1 to 5 are followed by 1, 2, 4, 8 and 16 s. The loop stops once
    // last_retry is reached, and the final min trims an overshoot such as 64 s to 60.
    milliseconds wait = options_.first_retry;
    for (int i = 1; i < attempt_ && wait < options_.last_retry; ++i)
        wait *= 2;
    return std::min(wait, options_.last_retry);
}

QByteArray NotifySender::reason(QNetworkReply *reply) const
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray why = status != 0 ? ru("ответ HTTP ") + QByteArray::number(status) : to_cp1251(reply->errorString());
    // Qt's texts may quote the address: its path and query hold the webhook's secret.
    for (const QString &secret : {setup_.url.toString(), setup_.url.toString(QUrl::FullyEncoded),
                                  setup_.url.path(QUrl::FullyEncoded), setup_.url.path(), setup_.url.query()}) {
        // Skips empty parts and a bare "/", which would turn every slash of the message into an
        // ellipsis. The whole address is replaced before its parts, while it can still be found in
        // one piece.
        if (secret.size() > 1)
            why.replace(to_cp1251(secret), ru("…"));
    }
    if (attempt_ > 1)
        why += ru(", попыток: ") + QByteArray::number(attempt_);
    return why;
}

void NotifySender::give_up(const QByteArray &why)
{
    // Emits the owner's signal from this thread, so a receiver living elsewhere gets it through
    // its own event loop.
    emit owner_.logged(ru("Уведомление не отправлено на ") + setup_.where() + ": " + why);
    metrics_->count_notification_failed();
    done();
}

void NotifySender::done()
{
    // Runs after success and after giving up alike; without it wake would ignore all later
    // notices.
    busy_ = false;
    body_.clear();
    // What came meanwhile waits for a window of its own, so that it too leaves as one message.
    if (owner_.has_waiting())
        window_.start();
}

} // namespace qvt
