#include "web/http/host_check.h"

#include <QHostAddress>

namespace qvt {

namespace {

// The host part of "name", "name:port", "a.b.c.d:port", "[v6]" or "[v6]:port", lower case,
// without a final dot; empty when malformed.
QByteArray host_part(const QByteArray &header)
{
    QByteArray host = header.trimmed().toLower();
    if (host.startsWith('[')) {
        const qsizetype end = host.indexOf(']');
        if (end < 0)
            return {};
        const QByteArray rest = host.mid(end + 1);
        if (!rest.isEmpty() && !rest.startsWith(':'))
            return {};
        return host.mid(1, end - 1);
    }
    const qsizetype colon = host.indexOf(':');
    if (colon >= 0)
        host.truncate(colon);
    if (host.endsWith('.'))
        host.chop(1);
    return host;
}

} // namespace

bool host_allowed(const QByteArray &host, const QList<QByteArray> &names)
{
    if (host.isEmpty())
        return true;
    const QByteArray name = host_part(host);
    if (name.isEmpty())
        return false;
    if (name == "localhost" || names.contains(name))
        return true;
    QHostAddress literal;
    return literal.setAddress(QString::fromLatin1(name));
}

} // namespace qvt
