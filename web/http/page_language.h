#pragma once
// Which language an answer is written in. What wins: ?lang=ru|en, then the choice kept in the
// "lang" cookie, then [web] language when it is not auto, then the browser's Accept-Language
// (its q-values weighed), then Russian. A ?lang that is neither word is a bad parameter (400);
// a cookie or a header that reads as neither is passed over, since the visitor did not type it.
#include "settings/language_setting.h"
#include "web/page/page_texts.h"

#include <QByteArray>
#include <QUrlQuery>
#include <optional>

namespace qvt {

// The request's headers the choice reads, copied out of it.
struct LanguageAsk {
    QByteArray accept_language;
    QByteArray cookie;
};

struct LanguageChoice {
    Language language = Language::Russian;
    bool bad = false;                 // ?lang given wrong: answered 400 in `language`
    std::optional<Language> remember; // chosen by ?lang: kept in the cookie
};

LanguageChoice choose_language(const QUrlQuery &query, const LanguageAsk &ask, LanguageSetting setting);
// Russian or English, whichever Accept-Language weighs more (the first given on a tie);
// nothing when it accepts neither.
std::optional<Language> accepted_language(QByteArrayView header);
// The Set-Cookie value that keeps a choice for a year: read by the server alone, sent to this
// site alone.
QByteArray language_cookie(Language language);

} // namespace qvt
