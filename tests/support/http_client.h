#pragma once
// A plain HTTP/1.1 client over one TCP connection, for the statistics server's tests: it sends
// exactly the bytes a test gives (any method, any header, malformed on purpose) and reads one
// answer by its Content-Length. It blocks: the server under test runs on a thread of its own.
#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QTcpSocket>

struct HttpAnswer {
    int status = 0;                       // 0: no answer (closed, or nothing within the wait)
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

class HttpClient {
public:
    // `from`: the local address to connect from (any of 127.0.0.0/8 on loopback), or the system's choice.
    explicit HttpClient(quint16 port, const QHostAddress &host = QHostAddress::LocalHost,
                        const QHostAddress &from = {});

    bool is_connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray &bytes);
    // Reads one answer; `head`: the answer to a HEAD request, which has no body.
    HttpAnswer read_answer(bool head = false);
    HttpAnswer request(const QByteArray &method, const QByteArray &target, const QByteArray &extra_headers = {});
    HttpAnswer get(const QByteArray &target) { return request("GET", target); }
    // True once the server has closed the connection (waits up to `ms`).
    bool wait_closed(int ms = 5000);

private:
    bool fill(qsizetype size);

    QTcpSocket socket_;
    QByteArray buffer_;
};
