#include "bench/support/game_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

GameClient::GameClient(quint16 port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Each text leaves in a segment of its own, as soon as it is written: whether texts are
    // read apart is then the reader's doing, not the sender's.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

GameClient::~GameClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool GameClient::send_text(const QByteArray &text)
{
    qsizetype sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd_, text.constData() + sent, size_t(text.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}
