#pragma once
// The game server's side of the feed: a plain socket, one write per text.
#include <QByteArray>
#include <QtGlobal>

class GameClient {
public:
    explicit GameClient(quint16 port);
    ~GameClient();
    GameClient(const GameClient &) = delete;
    GameClient &operator=(const GameClient &) = delete;

    bool connected() const { return connected_; }
    bool send_text(const QByteArray &text);

private:
    int fd_ = -1;
    bool connected_ = false;
};
