/*
 * Reads a 32-bit integer from text in one pass: blanks, sign, prefix, then digits up to the very
 * end. parse_int() answers a bad text with an empty optional, and str_to_int() turns that into a
 * ConvertError quoting the text.
 */
#include "text/delphi_int.h"

#include "text/bytes.h"
#include "text/cp1251.h"
#include "text/printable.h"

namespace qvt {

namespace {

// Returns -1 for a character that is no digit in the chosen base, so a trailing blank also makes
// parse_int() refuse.
int digit_value(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Control bytes other than blanks and line breaks would be invisible in the message, and a NUL
// would end it.
std::string convert_message(QByteArrayView text)
{
    const std::string shown = printable_field(chars(text), Breaks::Kept);
    return ("'" + from_cp1251(bytes(shown)) + "' is not a valid integer value").toStdString();
}

} // namespace

std::optional<std::int32_t> parse_int(QByteArrayView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    bool hex = false;
    if (i < n && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Nothing after the sign or prefix: "", "-" and "$" are refused.
    if (i == n)
        return std::nullopt;
    // Hexadecimal may fill all 32 bits ("$FFFFFFFF" is -1); decimal must fit the signed range.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const int d = digit_value(text[i], hex);
        if (d < 0)
            return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
        // Checked after every digit, so the 64-bit value cannot wrap however long the text is.
        if (value > limit)
            return std::nullopt;
    }
    auto result = static_cast<std::uint32_t>(value);
    // Negated as unsigned, which is defined even for -2147483648: 0x80000000 maps to itself.
    if (negative)
        result = 0u - result;
    return static_cast<std::int32_t>(result);
}

ConvertError::ConvertError(QByteArrayView text) : Error(convert_message(text)) {}

std::int32_t str_to_int(QByteArrayView text)
{
    if (auto value = parse_int(text))
        return *value;
    throw ConvertError(text);
}

} // namespace qvt
