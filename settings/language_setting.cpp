/*
 * Maps the setting's text to a language choice, ignoring case and surrounding blanks, so " RU "
 * gives Russian.
 */
#include "settings/language_setting.h"

#include <QByteArray>

namespace qvt {

std::optional<LanguageSetting> parse_language_setting(QByteArrayView text)
{
    const QByteArray word = text.trimmed().toByteArray().toLower();
    if (word.isEmpty() || word == "auto")
        return LanguageSetting::Auto;
    if (word == "ru")
        return LanguageSetting::Russian;
    if (word == "en")
        return LanguageSetting::English;
    // Kept apart from Auto, so a caller can report the word.
    return std::nullopt;
}

} // namespace qvt
