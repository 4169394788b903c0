#include "web/http/page_language.h"

#include "web/http/query_reply.h"

#include <QList>

namespace qvt {

namespace {

constexpr char cookie_name[] = "lang";

std::optional<Language> language_word(QByteArrayView word)
{
    if (word == "ru")
        return Language::Russian;
    if (word == "en")
        return Language::English;
    return std::nullopt;
}

std::optional<Language> cookie_language(QByteArrayView header)
{
    for (const QByteArray &pair : header.toByteArray().split(';')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0 && pair.left(equals).trimmed() == cookie_name)
            return language_word(pair.mid(equals + 1).trimmed());
    }
    return std::nullopt;
}

// "q=0.8" as thousandths; nothing when it does not read as a weight from 0 to 1.
std::optional<int> weight(QByteArrayView parameter)
{
    const QByteArray text = parameter.trimmed().toByteArray().toLower();
    if (!text.startsWith("q="))
        return std::nullopt;
    const QByteArray value = text.mid(2);
    if (value.isEmpty() || value.size() > 5 || (value[0] != '0' && value[0] != '1'))
        return std::nullopt;
    int thousandths = (value[0] - '0') * 1000;
    if (value.size() > 1) {
        if (value[1] != '.')
            return std::nullopt;
        int scale = 100;
        for (qsizetype i = 2; i < value.size(); ++i, scale /= 10) {
            if (value[i] < '0' || value[i] > '9')
                return std::nullopt;
            thousandths += (value[i] - '0') * scale;
        }
    }
    if (thousandths > 1000)
        return std::nullopt;
    return thousandths;
}

} // namespace

std::optional<Language> accepted_language(QByteArrayView header)
{
    std::optional<Language> best;
    int best_weight = 0;
    for (const QByteArray &entry : header.toByteArray().split(',')) {
        const QList<QByteArray> parts = entry.split(';');
        const QByteArray tag = parts.front().trimmed().toLower();
        const QByteArray primary = tag.left(tag.indexOf('-') < 0 ? tag.size() : tag.indexOf('-'));
        // "*" is any language: the page's own first.
        const std::optional<Language> language = primary == "*" ? Language::Russian : language_word(primary);
        int q = 1000;
        for (qsizetype i = 1; i < parts.size(); ++i)
            if (parts[i].trimmed().toLower().startsWith("q="))
                q = weight(parts[i]).value_or(-1);
        if (language && q > best_weight) {
            best = language;
            best_weight = q;
        }
    }
    return best;
}

LanguageChoice choose_language(const QUrlQuery &query, const LanguageAsk &ask, LanguageSetting setting)
{
    LanguageChoice choice;
    const auto asked = query_choice(query, "lang", {"ru", "en"}, -1);
    const std::optional<Language> kept = cookie_language(ask.cookie);
    const std::optional<Language> configured = setting == LanguageSetting::Russian   ? std::optional(Language::Russian)
                                               : setting == LanguageSetting::English ? std::optional(Language::English)
                                                                                     : std::nullopt;
    if (asked && *asked >= 0) {
        choice.language = Language(*asked);
        choice.remember = choice.language;
        return choice;
    }
    choice.bad = !asked;
    choice.language = kept         ? *kept
                      : configured ? *configured
                                   : accepted_language(ask.accept_language).value_or(Language::Russian);
    return choice;
}

QByteArray language_cookie(Language language)
{
    return QByteArray(cookie_name) + '=' + (language == Language::English ? "en" : "ru") +
           "; Path=/; Max-Age=31536000; SameSite=Lax; HttpOnly";
}

} // namespace qvt
