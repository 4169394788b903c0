#include "feed/peer_allow_list.h"

PeerAllowList::PeerAllowList()
{
    subnets_ = {QHostAddress::parseSubnet("127.0.0.0/8"), QHostAddress::parseSubnet("::1/128")};
}

bool PeerAllowList::parse(QByteArrayView text, QByteArray *error)
{
    QList<QPair<QHostAddress, int>> subnets;
    for (const QByteArray &raw : text.toByteArray().split(',')) {
        const QString entry = QString::fromLatin1(raw.trimmed());
        if (entry.isEmpty())
            continue; // a stray comma
        QPair<QHostAddress, int> subnet;
        if (entry.contains('/')) {
            subnet = QHostAddress::parseSubnet(entry);
        } else if (QHostAddress address; address.setAddress(entry)) {
            subnet = {address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
        }
        if (subnet.first.isNull() || subnet.second < 0) {
            if (error)
                *error = raw.trimmed();
            return false;
        }
        subnets << subnet;
    }
    if (subnets.isEmpty()) {
        if (error)
            *error = text.toByteArray();
        return false;
    }
    subnets_ = subnets;
    return true;
}

QHostAddress PeerAllowList::plain(const QHostAddress &peer)
{
    bool mapped = false;
    const quint32 ipv4 = peer.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : peer;
}

bool PeerAllowList::allows(const QHostAddress &peer) const
{
    const QHostAddress address = plain(peer);
    for (const auto &subnet : subnets_)
        if (address.isInSubnet(subnet))
            return true;
    return false;
}
