#pragma once
// Where the database is and how to reach it: the server, the account, the time-outs and the
// encryption a connection is opened with.
#include <QByteArray>

namespace qvt {

struct DbSettings {
    QByteArray host = "localhost";
    QByteArray user = "root";
    QByteArray password;
    unsigned port = 3306;
    QByteArray database = "skyvex";
    QByteArray unix_socket; // empty: the client library's own
    // The client library would otherwise wait for ever on a server that accepts and never
    // answers, freezing the window.
    unsigned connect_timeout_s = 3;
    unsigned read_timeout_s = 10;
    unsigned write_timeout_s = 10;
    // Require an encrypted connection to a server whose certificate is trusted: by the
    // certificate authority in the file tls_ca, or else by the system's.
    bool tls = false;
    QByteArray tls_ca;
};

} // namespace qvt
