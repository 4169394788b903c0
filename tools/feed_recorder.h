#pragma once
// Stands in for the program to catch what a real game server sends, read by read, as a feed
// script with its pauses, so the session can be played again with FeedSender.
#include <QElapsedTimer>
#include <QObject>
#include <QTcpServer>

class QIODevice;
class QTcpSocket;

class FeedRecorder : public QObject {
    Q_OBJECT
public:
    // Lines go to `script` as they come, so a recording cut short keeps what it had.
    explicit FeedRecorder(QIODevice *script, QObject *parent = nullptr);

    // On 127.0.0.1 and, where the system has it, on ::1 too. Port 0 picks a free one.
    bool listen(quint16 port, QString *error);
    quint16 port() const { return v4_.serverPort(); }

signals:
    void recorded(const QByteArray &read);
    // The server closed its connection: the recording is complete.
    void finished();

private:
    void accept(QTcpServer *server);
    void on_ready_read();
    void on_disconnected();
    void write_line(const QString &line);
    void write_pause();

    QIODevice *script_;
    QTcpServer v4_;
    QTcpServer v6_;
    QTcpSocket *server_ = nullptr;
    QElapsedTimer since_last_;
};
