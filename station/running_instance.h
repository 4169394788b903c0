#pragma once
// Which running qvt, if any, listens on a TCP port with a given main.ini: the check before a
// restart meets the service's own ports taken, and must tell "taken by us" from "taken by
// something else".
//
// Found in what the kernel says, not by asking the port: the socket tables
// (/proc/net/tcp, tcp6) give the listening socket's inode, the processes' descriptors give
// who holds it, and that process's own command line, folder and executable give the main.ini
// it reads, exactly as its start-up found it. An answer on the port (the page's /healthz) could
// come from any program that answers alike, says nothing of which main.ini it runs on, and the
// feed's port has nothing to ask at all. Only processes whose descriptors may be read are seen:
// the same user's, or any for root.
#include <QString>
#include <optional>

namespace qvt {

// The pid of the qvt process that listens on `port` (any address) and reads `main_ini`.
std::optional<qint64> instance_on_port(quint16 port, const QString &main_ini);

} // namespace qvt
