#include "tools/feed_recorder.h"
#include "tools/feed_script.h"

#include <QDateTime>
#include <QTcpSocket>

FeedRecorder::FeedRecorder(QIODevice *script, QObject *parent) : QObject(parent), m_script(script)
{
    connect(&m_v4, &QTcpServer::newConnection, this, [this] { accept(&m_v4); });
    connect(&m_v6, &QTcpServer::newConnection, this, [this] { accept(&m_v6); });
}

bool FeedRecorder::listen(quint16 port, QString *error)
{
    if (!m_v4.listen(QHostAddress::LocalHost, port)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(m_v4.errorString());
        return false;
    }
    m_v6.listen(QHostAddress::LocalHostIPv6, m_v4.serverPort()); // a bonus, not a need
    return true;
}

// One game server makes one session; a second connection would interleave two.
void FeedRecorder::accept(QTcpServer *server)
{
    QTcpSocket *socket = server->nextPendingConnection();
    if (m_server) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    m_server = socket;
    m_v4.close();
    m_v6.close();
    m_sinceLast.start();
    writeLine(QStringLiteral("# recorded from %1 port %2 on %3")
                  .arg(socket->peerAddress().toString())
                  .arg(socket->peerPort())
                  .arg(QDateTime::currentDateTime().toString(Qt::ISODate)));
    connect(socket, &QTcpSocket::readyRead, this, &FeedRecorder::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &FeedRecorder::onDisconnected);
    if (socket->bytesAvailable() > 0)
        onReadyRead();
}

void FeedRecorder::onReadyRead()
{
    const QByteArray read = m_server->readAll();
    if (read.isEmpty())
        return;
    writePause();
    writeLine(FeedScript::messageLine(read));
    emit recorded(read);
}

void FeedRecorder::onDisconnected()
{
    onReadyRead();
    writePause(); // how long the server stayed before closing; play waits as long
    emit finished();
}

void FeedRecorder::writeLine(const QString &line) { m_script->write(line.toUtf8() + '\n'); }

void FeedRecorder::writePause()
{
    const qint64 ms = m_sinceLast.restart();
    if (ms > 0)
        writeLine(FeedScript::pauseLine(int(ms)));
}
