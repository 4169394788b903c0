#pragma once
// What the HTTP server asks of the addresses it serves, on the server's thread: the answer to
// one request, and the answer to a Host it does not serve. The pages behind it are read on
// threads of their own, which tell the server when a held answer may be tried again.
#include "web/http/http_reply.h"
#include "web/http/page_language.h"

#include <QString>
#include <QUrlQuery>
#include <functional>

namespace qvt {

class HttpRoutes {
public:
    virtual ~HttpRoutes() = default;

    // `get` is false for any method but GET and HEAD. Throws ReadPending while a figure the
    // answer needs is read for the first time, when `may_wait`.
    virtual HttpReply answer(bool get, const QString &path, const QUrlQuery &query, const LanguageAsk &language,
                             bool may_wait) = 0;
    // 421 for a Host this server does not serve, in the visitor's language.
    virtual HttpReply misdirected(const QUrlQuery &query, const LanguageAsk &language) const = 0;
    // Runs on a reads' thread after each read: where held answers are woken.
    virtual void set_listener(const std::function<void()> &listener) = 0;
};

} // namespace qvt
