#include "feed/peer_allow_list.h"

#include "text/ip_address.h"
#include "text/printable.h"

#include <optional>

namespace qvt {

namespace {

using Subnet = QPair<QHostAddress, int>;

// 0 up to the address's bits, in decimal without a leading zero.
std::optional<int> parse_prefix(QByteArrayView text, int bits)
{
    if (text.isEmpty() || text.size() > 3 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value <= bits ? std::optional(value) : std::nullopt;
}

// "10.0.0.1/8" most likely means 10.0.0.0/8 or 10.0.0.1 alone; which one is the user's to say.
bool host_bits_clear(const QHostAddress &address, int prefix)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return prefix == 32 || (address.toIPv4Address() & (0xFFFFFFFFu >> prefix)) == 0;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int bit = prefix; bit < 128; ++bit)
        if (bytes[bit / 8] & (0x80 >> (bit % 8)))
            return false;
    return true;
}

// ::ffff:a.b.c.d only; Qt's own conversion also turns "::" into 0.0.0.0.
std::optional<quint32> mapped_ipv4(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 10; ++i)
        if (bytes[i] != 0)
            return std::nullopt;
    if (bytes[10] != 0xff || bytes[11] != 0xff)
        return std::nullopt;
    return quint32(bytes[12]) << 24 | quint32(bytes[13]) << 16 | quint32(bytes[14]) << 8 | bytes[15];
}

std::optional<Subnet> parse_entry(QByteArrayView entry)
{
    const qsizetype slash = entry.indexOf('/');
    const auto address = parse_ip_address(slash < 0 ? entry : entry.first(slash));
    if (!address)
        return std::nullopt;
    const int bits = address->protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
    const auto prefix = slash < 0 ? std::optional(bits) : parse_prefix(entry.sliced(slash + 1), bits);
    if (!prefix || !host_bits_clear(*address, *prefix))
        return std::nullopt;
    // Peers of a dual-stack listener are matched in their IPv4 form, so an IPv4-mapped entry
    // is too; a range wider than the mapped block would reach IPv6 as well and means nothing.
    const auto ipv4 = mapped_ipv4(*address);
    if (!ipv4)
        return Subnet(*address, *prefix);
    if (*prefix < 96)
        return std::nullopt;
    return Subnet(QHostAddress(*ipv4), *prefix - 96);
}

} // namespace

PeerAllowList::PeerAllowList()
{
    subnets_ = {QHostAddress::parseSubnet("127.0.0.0/8"), QHostAddress::parseSubnet("::1/128")};
}

AllowListError::AllowListError(const QByteArray &entry)
    : Error(QStringLiteral("not an address or a range of addresses: ") + shown_field(entry)), entry_(entry)
{
}

void PeerAllowList::parse(QByteArrayView text)
{
    QList<Subnet> subnets;
    for (const QByteArray &raw : text.toByteArray().split(',')) {
        const QByteArray entry = raw.trimmed();
        if (entry.isEmpty())
            continue; // a stray comma
        const auto subnet = parse_entry(entry);
        if (!subnet)
            throw AllowListError(entry);
        subnets << *subnet;
    }
    if (subnets.isEmpty())
        throw AllowListError(text.toByteArray());
    subnets_ = subnets;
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

} // namespace qvt
