#pragma once
// One HTTP answer before it is written: a HEAD request gets the same status and headers as a
// GET, without the body.
#include <QByteArray>
#include <QList>
#include <utility>

namespace qvt {

struct HttpReply {
    int status = 200;
    QByteArray content_type;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers; // beyond those every answer carries

    // Status line, headers and (unless `head`) the body, ready for the socket.
    QByteArray serialize(bool head, bool close) const;
};

} // namespace qvt
