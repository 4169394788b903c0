#pragma once
// What every address of the statistics server shares: its JSON answers and how it reads a
// parameter. A parameter is given at most once (repeated, it is malformed); a malformed one
// is answered 400 with what was expected rather than served a guess.
#include "web/http/http_error.h"
#include "web/http/http_reply.h"
#include "web/page/page_locale.h"
#include "web/page/stats_period.h"

#include <QUrlQuery>
#include <initializer_list>
#include <optional>

namespace qvt {

HttpReply json_reply(QByteArray body, int status = 200);
// {"error": text} with the error's status, in the locale's language.
HttpReply json_error(const HttpError &error, const PageLocale &locale);
QByteArray error_json(const QString &message);

// The one value of a parameter; nothing when absent, and `bad` set when it is repeated. A
// "+" is a space, as a form sends it (a "+" itself comes as %2B).
std::optional<QString> query_text(const QUrlQuery &query, const QString &key, bool &bad);
// A whole number in least..most in plain decimal digits; the fallback when absent.
std::optional<int> query_number(const QUrlQuery &query, const QString &key, int fallback, int least, int most);
// One of the words, by its index; the fallback when absent. A "+" is a space, as a form sends it.
std::optional<int> query_choice(const QUrlQuery &query, const QString &key, std::initializer_list<const char *> words,
                                int fallback);
// The period asked for ("today", "7d", "30d", "all"); the fallback when absent.
std::optional<StatsPeriod> query_period(const QUrlQuery &query, StatsPeriod fallback);

} // namespace qvt
