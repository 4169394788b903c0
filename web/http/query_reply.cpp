#include "web/http/query_reply.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qvt {

std::optional<QString> query_text(const QUrlQuery &query, const QString &key, bool &bad)
{
    const QStringList values = query.allQueryItemValues(key, QUrl::FullyEncoded);
    if (values.size() > 1)
        bad = true;
    if (values.isEmpty())
        return std::nullopt;
    return QUrl::fromPercentEncoding(values.front().toLatin1().replace('+', ' '));
}

HttpReply json_reply(QByteArray body, int status)
{
    // Opened by itself, an answer may load and run nothing.
    return {status,
            "application/json; charset=utf-8",
            std::move(body),
            {{"Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'"}}};
}

QByteArray error_json(const QString &message)
{
    return QJsonDocument(QJsonObject{{"error", message}}).toJson(QJsonDocument::Compact);
}

HttpReply json_error(const HttpError &error, const PageLocale &locale)
{
    return json_reply(error_json(locale.text(error.text())), error.status());
}

namespace {

// A parameter given at most once, read by `parse`; the fallback when absent.
template <typename Parse>
std::optional<int> one_parameter(const QUrlQuery &query, const QString &key, int fallback, Parse parse)
{
    bool bad = false;
    const auto text = query_text(query, key, bad);
    if (bad)
        return std::nullopt;
    if (!text)
        return fallback;
    return parse(*text);
}

} // namespace

std::optional<int> query_number(const QUrlQuery &query, const QString &key, int fallback, int least, int most)
{
    return one_parameter(query, key, fallback, [least, most](const QString &text) -> std::optional<int> {
        if (text.isEmpty() || text.size() > 7)
            return std::nullopt;
        for (const QChar c : text)
            if (c < '0' || c > '9')
                return std::nullopt;
        const int value = text.toInt();
        if (value < least || value > most)
            return std::nullopt;
        return value;
    });
}

std::optional<int> query_choice(const QUrlQuery &query, const QString &key, std::initializer_list<const char *> words,
                                int fallback)
{
    return one_parameter(query, key, fallback, [words](const QString &text) -> std::optional<int> {
        int i = 0;
        for (const char *word : words) {
            if (text == QLatin1String(word))
                return i;
            ++i;
        }
        return std::nullopt;
    });
}

std::optional<StatsPeriod> query_period(const QUrlQuery &query, StatsPeriod fallback)
{
    const auto index = query_choice(query, "period",
                                    {period_word(StatsPeriod::Today), period_word(StatsPeriod::Week),
                                     period_word(StatsPeriod::Month), period_word(StatsPeriod::All)},
                                    int(fallback));
    return index ? std::optional(StatsPeriod(*index)) : std::nullopt;
}

} // namespace qvt
