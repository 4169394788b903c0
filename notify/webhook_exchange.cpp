/*
 * Carries out one HTTP POST over a plain or TLS socket and reports the outcome once through
 * finished. The constructor starts the deadline and the connection, send_request writes the
 * request when the socket is ready, and readable gathers the answer until its header is complete.
 * Success, a socket error, a malformed answer and the deadline all lead to end, where the first to
 * arrive wins. An object serves a single try; a retry needs a new one.
 */
#include "notify/webhook_exchange.h"

#include "text/cp1251.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

// A refused or dropped connection, a name not found, a network away: worth another try. A
// certificate refused, a protocol spoken wrong: not.
bool passing_trouble(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError: return true;
    default: return false;
    }
}

} // namespace

WebhookExchange::WebhookExchange(const QUrl &url, const QList<QSslCertificate> &authority, const QByteArray &body,
                                 qint64 answer_limit, std::chrono::milliseconds deadline, QObject *parent)
    : QObject(parent), url_(url), body_(body), answer_limit_(answer_limit), deadline_length_(deadline), deadline_(this)
{
    const bool tls = url.scheme().toLower() == "https";
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    if (tls) {
        auto *socket = new QSslSocket(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // Added to the default configuration's certificates, not put in their place, so public
        // endpoints still verify.
        if (!authority.isEmpty())
            config.addCaCertificates(authority);
        socket->setSslConfiguration(config);
        // The request waits for encrypted, not connected: the path with the webhook's secret is
        // written only after the handshake has succeeded.
        connect(socket, &QSslSocket::encrypted, this, &WebhookExchange::send_request);
        socket_ = socket;
    } else {
        socket_ = new QTcpSocket(this);
        connect(socket_, &QTcpSocket::connected, this, &WebhookExchange::send_request);
    }
    // The kernel holds what the socket does not take: memory stays bounded however fast the
    // endpoint writes.
    socket_->setReadBufferSize(std::min<qint64>(answer_limit, 16 * 1024));
    connect(socket_, &QTcpSocket::readyRead, this, &WebhookExchange::readable);
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        Answer answer;
        // Status stays 0 here, which tells the caller that no HTTP answer came; passing then
        // decides whether another try makes sense.
        answer.passing = passing_trouble(error);
        answer.why = socket_->errorString();
        end(answer);
    });
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        Answer answer;
        answer.passing = true;
        answer.why = u"нет полного ответа за "_s + QString::number(double(deadline_length_.count()) / 1000.0) + u" с"_s;
        end(answer);
    });
    // Started before connecting, so the one limit covers name lookup, connection, handshake and
    // answer together.
    deadline_.start(deadline);
    if (tls)
        static_cast<QSslSocket *>(socket_)->connectToHostEncrypted(url.host(), port);
    else
        socket_->connectToHost(url.host(), port);
}

WebhookExchange::~WebhookExchange() { socket_->abort(); }

void WebhookExchange::send_request()
{
    thread_check_.check("WebhookExchange::send_request");
    QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url_.hasQuery())
        target += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 host needs brackets in the Host header, or its colons would run into the port: ::1
    // with port 8080 becomes [::1]:8080.
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url_.port() > 0)
        host += ':' + QByteArray::number(url_.port());
    // Content-Length counts the bytes of the body, and Connection: close asks the endpoint not to
    // keep the connection, as no second request follows.
    socket_->write("POST " + target + " HTTP/1.1\r\nHost: " + host +
                   "\r\nContent-Type: application/json\r\nUser-Agent: qvt/" SKYVEX_VERSION "\r\nContent-Length: " +
                   QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
}

void WebhookExchange::readable()
{
    thread_check_.check("WebhookExchange::readable");
    while (!ended_ && socket_->bytesAvailable() > 0) {
        // The header may arrive in pieces, so head_ grows over several calls. Reading at most one
        // byte past the limit is enough to notice an overlong header, and the size asked for stays
        // at least 1, because a longer head_ has already ended the exchange.
        head_ += socket_->read(answer_limit_ + 1 - head_.size());
        const qsizetype end_of_head = head_.indexOf("\r\n\r\n");
        if (end_of_head < 0) {
            if (head_.size() > answer_limit_) {
                Answer answer;
                answer.why =
                    u"ответ длиннее "_s + QString::number(answer_limit_ / 1024) + u" КиБ без конца заголовка"_s;
                end(answer);
            }
            continue;
        }
        // The status and the headers are all a webhook's answer says to us; its body, however
        // long, is never read.
        Answer answer;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed removes.
        // "HTTP/1.1 429 Too Many Requests" gives 429 as its second word; a missing word reads as
        // empty and fails the number check.
        const QList<QByteArray> lines = head_.left(end_of_head).split('\n');
        const QList<QByteArray> status_line = lines.value(0).trimmed().split(' ');
        bool number = false;
        const int status = status_line.value(1).toInt(&number);
        if (!status_line.value(0).startsWith("HTTP/1.") || !number || status < 100 || status > 999) {
            answer.why = u"ответ не по протоколу HTTP"_s;
            end(answer);
            return;
        }
        answer.status = status;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Header names are compared without regard to case, and if the header is repeated the
            // last value stays. The value is passed on as raw text for retry_after_wait to read.
            if (colon > 0 && lines[i].left(colon).trimmed().toLower() == "retry-after")
                answer.retry_after = lines[i].mid(colon + 1).trimmed();
        }
        end(answer);
    }
}

void WebhookExchange::end(Answer answer)
{
    thread_check_.check("WebhookExchange::end");
    if (ended_)
        return;
    // Set before anything else, so that a later call returns at once and the loop in readable
    // stops.
    ended_ = true;
    deadline_.stop();
    // Disconnected before the abort, so that closing the socket cannot call back into this object.
    socket_->disconnect(this);
    socket_->abort();
    // Comes last: the receiver may arrange this object's deletion, and no member is touched
    // afterwards.
    emit finished(answer);
}

} // namespace qvt
