/*
 * Reduces served HTML to the case-folded words a visitor sees and picks out those that betray the
 * wrong language. The word list comes from visible text plus a few attributes, and the two
 * languages' tables are split by the same rule, so both sides compare as equal sets.
 */
#include "tests/support/page_words.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

using namespace qvt;

namespace {

QString unescaped(QString text)
{
    // The ampersand is decoded last, so "&amp;lt;" ends as "&lt;" and is not decoded twice into
    // "<".
    return text.replace("&lt;", "<")
        .replace("&gt;", ">")
        .replace("&quot;", "\"")
        .replace("&#39;", "'")
        .replace("&nbsp;", " ")
        .replace("&amp;", "&");
}

QSet<QString> words_of(const QString &text)
{
    // Digits and punctuation separate words as spaces do: "5-min." gives only "min".
    static const QRegularExpression split(QStringLiteral("[^\\p{L}]+"));
    QSet<QString> words;
    for (const QString &word : text.split(split, Qt::SkipEmptyParts))
        words.insert(word.toCaseFolded());
    return words;
}

// Every word of the texts a page shows in `language`; the JSON errors' texts, which name the
// parameters in either language, are not a page's.
QSet<QString> table_words(Language language)
{
    QSet<QString> words;
    for (const PageTextRow &row : page_text_table())
        if (row.id < first_error_text)
            words += words_of(QString::fromUtf8(row.texts[int(language)]));
    return words;
}

// The texts of the script's data-texts, its JSON's values (its keys are names, never shown).
QString json_values(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // Each value gets a space in front so neighbours stay apart: {"a":"On","b":["Off"]} gives " On
    // Off". Numbers, booleans and null add no words.
    QString out;
    if (value.isArray())
        for (const QJsonValue &item : value.toArray())
            out += ' ' + json_values(item);
    if (value.isObject())
        for (const QJsonValue &item : value.toObject())
            out += ' ' + json_values(item);
    return out;
}

} // namespace

QStringList page_words(const QString &html)
{
    static const QRegularExpression hidden(QStringLiteral("<(script|style)\\b.*?</\\1>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression shown(
        QStringLiteral("\\b(?:aria-label|placeholder|data-label|data-texts)=\"([^\"]*)\""));
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = html;
    // Scripts and styles go first, so markup quoted inside a script is not searched for
    // attributes.
    text.remove(hidden);
    QString attributes;
    for (const auto &match : shown.globalMatch(text)) {
        // The JSON arrives with its quotes as &quot;, so it parses only after unescaping.
        const QString value = unescaped(match.captured(1));
        attributes += ' ' + (match.captured(0).startsWith("data-texts")
                                 ? json_values(QJsonDocument::fromJson(value.toUtf8()).object())
                                 : value);
    }
    // This wipes the attributes too, so it must follow the loop above. The space keeps
    // "<b>On</b><i>Off</i>" two words.
    text.replace(tag, QStringLiteral(" "));
    QStringList words = words_of(unescaped(text) + attributes).values();
    words.sort();
    return words;
}

QStringList foreign_words(const QString &html, Language language)
{
    const Language other = language == Language::Russian ? Language::English : Language::Russian;
    // A word both languages use is never reported, nor is one found in neither table.
    const QSet<QString> foreign = table_words(other) - table_words(language);
    QStringList found;
    for (const QString &word : page_words(html))
        if (foreign.contains(word))
            found << word;
    return found;
}
