#pragma once
// A local webhook endpoint for the notification tests and benchmarks: it records every request
// it receives and answers as told, over plain HTTP or over TLS with a certificate it is given.
// It lives on the thread that made it; a test spins the event loop (QTRY_*) while it works.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

class WebhookSink : public QObject {
    Q_OBJECT
public:
    // Endless: 200, then a body that never ends, as fast as the client reads it. Trickle: 200,
    // then one byte of body every 100 ms. TrickleHead: a header that never ends, a byte
    // every 100 ms. EndlessHead: the same header as fast as it is read. Redirect: 307 to another path of the sink.
    enum class Mode { Normal, Slow, TooMany, Broken, Silent, Endless, Trickle, TrickleHead, EndlessHead, Redirect };

    struct Received {
        QByteArray method, path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        qint64 at_ms = 0; // since the sink was made
    };

    // With a certificate and key, the sink speaks TLS only.
    explicit WebhookSink(Mode mode, const QSslCertificate &certificate = QSslCertificate(),
                         const QSslKey &key = QSslKey());

    void set_mode(Mode mode) { mode_ = mode; }
    // Slow: how long an answer waits. TooMany: the Retry-After it sends, in seconds.
    void set_delay_ms(int ms) { delay_ms_ = ms; }
    void set_retry_after(const QByteArray &value) { retry_after_ = value; }
    // Answers after this many requests are normal whatever the mode (0: never).
    void set_normal_after(int count) { normal_after_ = count; }

    quint16 port() const { return server_->serverPort(); }
    // An address of this sink with a secret path, as a chat service would hand out.
    QUrl url(const QString &host = "127.0.0.1") const;
    static QByteArray secret() { return "T0ken-s3cret"; }
    const QList<Received> &received() const { return received_; }
    // Bytes of answer written in the Endless and Trickle modes, and connections the client closed.
    qint64 streamed() const { return streamed_; }
    int closed() const { return closed_; }

private:
    void accepted();
    void readable(QTcpSocket *socket);
    void answer(QTcpSocket *socket);
    void stream(QTcpSocket *socket, const QByteArray &head, int every_ms, const QByteArray &piece);

    Mode mode_;
    QTcpServer *server_;
    QElapsedTimer clock_;
    QList<Received> received_;
    QMap<QTcpSocket *, QByteArray> buffers_;
    int delay_ms_ = 3000;
    QByteArray retry_after_ = "1";
    int normal_after_ = 0;
    qint64 streamed_ = 0;
    int closed_ = 0;
};
