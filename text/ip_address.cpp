/*
 * Parses an IP address strictly and gives an empty optional for anything else. A colon anywhere
 * sends the text to the IPv6 branch, the rest is read as IPv4. The IPv4 parser also checks a
 * dotted tail inside an IPv6 address.
 */
#include "text/ip_address.h"

#include <arpa/inet.h>
#include <string>

namespace qvt {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One of the four numbers: 0, or 1 to 255 without a leading zero (which C reads as octal).
std::optional<quint32> parse_octet(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 3 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    quint32 value = 0;
    for (char c : text) {
        if (!is_digit(c))
            return std::nullopt;
        value = value * 10 + quint32(c - '0');
    }
    return value <= 255 ? std::optional(value) : std::nullopt;
}

std::optional<quint32> parse_ipv4(QByteArrayView text)
{
    quint32 address = 0;
    int parts = 0;
    // Runs while start <= size, so the empty piece after a final dot is still examined and
    // "1.2.3.4." is refused.
    for (qsizetype start = 0; start <= text.size(); ++parts) {
        qsizetype dot = text.indexOf('.', start);
        if (dot < 0)
            dot = text.size();
        const auto octet = parse_octet(text.sliced(start, dot - start));
        if (!octet || parts == 4)
            return std::nullopt;
        address = address << 8 | *octet;
        start = dot + 1;
    }
    return parts == 4 ? std::optional(address) : std::nullopt;
}

// Hex digits and colons, and a dotted quad at the end: no zone ("%eth0"), no brackets.
std::optional<QHostAddress> parse_ipv6(QByteArrayView text)
{
    for (char c : text)
        if (!is_digit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') && c != ':' && c != '.')
            return std::nullopt;
    if (text.contains('.') && !parse_ipv4(text.sliced(text.lastIndexOf(':') + 1)))
        return std::nullopt;
    Q_IPV6ADDR address;
    // inet_pton needs a terminating NUL, which a view does not promise, hence the std::string
    // copy.
    if (::inet_pton(AF_INET6, std::string(text.data(), size_t(text.size())).c_str(), address.c) != 1)
        return std::nullopt;
    return QHostAddress(address);
}

} // namespace

std::optional<QHostAddress> parse_ip_address(QByteArrayView text)
{
    if (text.contains(':'))
        return parse_ipv6(text);
    const auto ipv4 = parse_ipv4(text);
    return ipv4 ? std::optional(QHostAddress(*ipv4)) : std::nullopt;
}

} // namespace qvt
