#pragma once
// The peers allowed to feed us. Anyone who can reach the port could otherwise write pilots into
// the database, so by default only this machine may connect.
#include "text/error.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>

namespace qvt {

// An allow list that does not read; entry() is the offending text as it was written.
class AllowListError : public Error {
public:
    explicit AllowListError(const QByteArray &entry);
    QByteArray entry() const { return entry_; }

private:
    QByteArray entry_;
};

class PeerAllowList {
public:
    // Loopback only: 127.0.0.0/8 and ::1.
    PeerAllowList();

    // Parses "addr, addr/prefix, ..." (IPv4 and IPv6). On a malformed entry, or a list with no
    // entry at all, throws AllowListError and leaves the list as it was.
    // Malformed: any IPv4 form but four plain decimal numbers, a zone (fe80::1%eth0), a prefix
    // outside 0..32 or 0..128, and a range with host bits set (10.0.0.1/8). IPv4-mapped
    // entries (::ffff:a.b.c.d, and ranges of /96 or longer) stand for their IPv4 addresses.
    void parse(QByteArrayView text);

    bool allows(const QHostAddress &peer) const;

    // A dual-stack listener sees IPv4 peers as ::ffff:a.b.c.d; this is the plain IPv4 form.
    static QHostAddress plain(const QHostAddress &peer);

private:
    QList<QPair<QHostAddress, int>> subnets_;
};

} // namespace qvt
