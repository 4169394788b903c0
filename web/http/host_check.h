#pragma once
// Whether a request's Host header names this page. A page bound to 127.0.0.1 is still reachable
// from a visitor's browser through a name that some hostile site points at 127.0.0.1 (DNS
// rebinding); such a name is not ours, so the request is refused (421) and the hostile page
// reads nothing. Ours: `localhost`, any IP literal (no site can make a browser send one as
// its own origin) and the names in [web] host. An absent Host (a plain tool, not a browser)
// is let through.
#include <QByteArray>
#include <QList>

namespace qvt {

// `names`: lower case, as [web] host lists them.
bool host_allowed(const QByteArray &host, const QList<QByteArray> &names);

} // namespace qvt
