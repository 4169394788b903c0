#pragma once
// The page of one pilot: totals, time per aircraft and the latest flights with pages, in the
// main page's language. It has no script; its style is allowed by its hash.
#include "web/http/http_reply.h"
#include "web/page/page_locale.h"
#include "web/page/pilot_data.h"

#include <QByteArray>
#include <QString>

namespace qvt {

class PilotPage {
public:
    static QByteArray render(const PilotDetail &detail, const PageLocale &locale);
    static QByteArray not_found(const QByteArray &name, const PageLocale &locale);
    static QByteArray security_policy();
};

// The address of a pilot's page: "/pilot/" and the name's text as UTF-8, every byte but
// letters, digits and "-._~" percent-encoded, so it is safe in an attribute as it is.
QString pilot_href(const QByteArray &cp1251_name);
// The name as a link to its page, escaped for HTML.
QString pilot_link(const QByteArray &cp1251_name);

// The start of a page without a script (a pilot's, the missions'): its head, the style and the
// links back and to the other language; `address` is the page's own, for that link. And its end.
QString plain_page_head(const QString &title, const QString &address, const PageLocale &locale);
extern const QString plain_page_tail;
// Such a page as an answer, under the policy that allows its style alone.
HttpReply plain_page_reply(int status, QByteArray body);

} // namespace qvt
