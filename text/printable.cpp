/*
 * Turns feed bytes and Unicode text into forms fit for one line. append_shown holds the rule for a
 * single byte; printable_field and describe_feed_text build on it, and shown_field and
 * shown_feed_text decode their results from cp1251 at the end. printable_text and needs_escaping
 * test for the same codes on their own, so a change to that set has to be made in all three
 * places.
 */
#include "text/printable.h"

#include "text/bytes.h"
#include "text/cp1251.h"

namespace qvt {

namespace {

// Appends one byte as it is shown: a control byte, DEL or 0x98 (no character in cp1251) as
// \xNN, so one feed text stays one line.
void append_shown(std::string &out, unsigned char c)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    if (c < 0x20 || c == 0x7F || c == 0x98) {
        out += "\\x";
        // High half first: 0x98 gives 9 and 8, shown as \x98.
        out += hex[c >> 4];
        out += hex[c & 15];
    } else {
        out += char(c);
    }
}

} // namespace

std::string printable_field(std::string_view text, Breaks breaks)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        if (breaks == Breaks::Kept && (ch == '\t' || ch == '\r' || ch == '\n'))
            out += ch;
        else
            append_shown(out, static_cast<unsigned char>(ch));
    }
    return out;
}

QString shown_field(QByteArrayView cp1251)
{
    if (!needs_escaping(chars(cp1251)))
        return from_cp1251(cp1251);
    return from_cp1251(bytes(printable_field(chars(cp1251))));
}

QString printable_text(QStringView text, Breaks breaks)
{
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    const auto shown_as_escape = [breaks](char16_t c) {
        if (breaks == Breaks::Kept && (c == '\t' || c == '\r' || c == '\n'))
            return false;
        return c < 0x20 || c == 0x7F || c == 0x98;
    };
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // Escaped codes go no higher than 0x98, so both indexes stay within the 16 digits.
        if (shown_as_escape(c))
            out.append(u"\\x").append(QChar(hex[c >> 4])).append(QChar(hex[c & 15]));
        else
            out.append(ch);
    }
    return out;
}

std::string describe_feed_text(std::string_view text, std::size_t max_chars)
{
    std::string out = "\"";
    // The limit counts source bytes, not the longer escaped output: of 130 bytes with a limit of
    // 120, the first 120 are shown and the note says 130.
    const std::size_t shown = text.size() < max_chars ? text.size() : max_chars;
    for (std::size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: append_shown(out, c);
        }
    }
    out += '"';
    if (shown < text.size())
        out += "... (" + std::to_string(text.size()) + " \xE1\xE0\xE9\xF2)"; // "байт" in cp1251
    return out;
}

QString shown_feed_text(QByteArrayView cp1251, std::size_t max_chars)
{
    return from_cp1251(bytes(describe_feed_text(chars(cp1251), max_chars)));
}

bool needs_escaping(std::string_view text)
{
    for (const char ch : text) {
        // As a signed char, a Cyrillic byte such as 0xC0 would be negative and pass for a control
        // byte.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == 0x98)
            return true;
    }
    return false;
}

} // namespace qvt
