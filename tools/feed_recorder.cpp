/*
 * Takes one local connection and writes its reads to the script as escaped lines, with the
 * measured pauses between them. accept() claims the first connection, stops both listeners and
 * starts the clock; on_ready_read() then writes a pause and a message per read, and
 * on_disconnected() adds the final pause before finished().
 */
#include "tools/feed_recorder.h"
#include "tools/feed_script.h"

#include <QDateTime>
#include <QTcpSocket>

FeedRecorder::FeedRecorder(QIODevice *script, QObject *parent) : QObject(parent), script_(script)
{
    connect(&v4_, &QTcpServer::newConnection, this, [this] { accept(&v4_); });
    connect(&v6_, &QTcpServer::newConnection, this, [this] { accept(&v6_); });
}

bool FeedRecorder::listen(quint16 port, QString *error)
{
    if (!v4_.listen(QHostAddress::LocalHost, port)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(v4_.errorString());
        return false;
    }
    // Asks for the port v4_ really got, so port 0 still gives both addresses one number.
    v6_.listen(QHostAddress::LocalHostIPv6, v4_.serverPort()); // a bonus, not a need
    return true;
}

// One game server makes one session; a second connection would interleave two.
void FeedRecorder::accept(QTcpServer *server)
{
    QTcpSocket *socket = server->nextPendingConnection();
    if (server_) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    server_ = socket;
    v4_.close();
    v6_.close();
    since_last_.start();
    write_line(QStringLiteral("# recorded from %1 port %2 on %3")
                   .arg(socket->peerAddress().toString())
                   .arg(socket->peerPort())
                   .arg(QDateTime::currentDateTime().toString(Qt::ISODate)));
    connect(socket, &QTcpSocket::readyRead, this, &FeedRecorder::on_ready_read);
    connect(socket, &QTcpSocket::disconnected, this, &FeedRecorder::on_disconnected);
    // Bytes that came before the connect above may have no readyRead left to announce them.
    if (socket->bytesAvailable() > 0)
        on_ready_read();
}

void FeedRecorder::on_ready_read()
{
    const QByteArray read = server_->readAll();
    // When on_disconnected() calls with nothing left to read, this has to return before
    // write_pause() restarts the clock, or the closing pause would be lost.
    if (read.isEmpty())
        return;
    write_pause();
    write_line(FeedScript::message_line(read));
    emit recorded(read);
}

void FeedRecorder::on_disconnected()
{
    on_ready_read();
    write_pause(); // how long the server stayed before closing; play waits as long
    emit finished();
}

void FeedRecorder::write_line(const QString &line) { script_->write(line.toUtf8() + '\n'); }

void FeedRecorder::write_pause()
{
    const qint64 ms = since_last_.restart();
    if (ms > 0)
        write_line(FeedScript::pause_line(int(ms)));
}
