#pragma once
// IP addresses read from the user's files in the one plain form each has: four decimal numbers
// from 0 to 255 without leading zeros for IPv4, and the standard text without a zone for IPv6.
// The shorter forms the C library also takes (192.168.1, 0177.0.0.1, 0x7f.1) name another
// address than the one a reader sees, so they are refused rather than guessed at.
#include <QByteArray>
#include <QHostAddress>
#include <optional>

namespace qvt {

std::optional<QHostAddress> parse_ip_address(QByteArrayView text);

} // namespace qvt
