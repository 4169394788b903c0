#pragma once
// [web] language: the language of the statistics page when a visitor has not chosen one. Read
// here, beside the other keys, so that --check-config and the page agree on what a value means.
#include <QByteArrayView>
#include <optional>

namespace qvt {

enum class LanguageSetting { Auto, Russian, English };

// "auto" (or empty: what each visitor's browser asks for), "ru" or "en", in any case; nothing
// for any other text.
std::optional<LanguageSetting> parse_language_setting(QByteArrayView text);

} // namespace qvt
