#include "feed/pilot_info.h"

#include <cstring>

std::optional<std::string_view> coalition_name(std::int32_t code)
{
    if (code < 0 || code >= std::int32_t(coalitions.size()))
        return std::nullopt;
    return coalitions[std::size_t(code)];
}

bool parse_message(std::string_view text, TPilotInfo &info)
{
    info.clear();
    const std::size_t length = text.size();
    if (length < 4)
        return false;
    // The aircraft runs back from the third character from the end to the nearest space.
    const void *found = ::memrchr(text.data(), ' ', length - 2);
    if (!found)
        return false;
    const std::size_t space = std::size_t(static_cast<const char *>(found) - text.data());
    if (space == 0)
        return false;
    info.action.assign(text.substr(length - 1, 1));
    const std::string_view aircraft = text.substr(space + 1, length - 3 - space);
    // A long aircraft keeps its last characters, the ones nearest the end of the text.
    const std::size_t keep = aircraft.size() < info.aircraft.capacity() ? aircraft.size() : info.aircraft.capacity();
    info.aircraft.assign(aircraft.substr(aircraft.size() - keep));
    info.coalition.assign(text.substr(space - 1, 1));
    // The character before the coalition code is its separator and is not checked.
    if (space >= 3)
        info.name.assign(text.substr(0, space - 2));
    return true;
}

std::optional<std::string_view> extract_mission_name(std::string_view text)
{
    if (text.size() <= 2)
        return std::nullopt;
    const std::string_view path = text.substr(0, text.size() - 2);
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string_view::npos)
        return std::nullopt;
    return path.substr(slash + 1);
}

namespace {

// Appends one byte as it is shown: a control byte, DEL or 0x98 (no character in cp1251) as
// \xNN, so one feed text stays one line.
void append_shown(std::string &out, unsigned char c)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    if (c < 0x20 || c == 0x7F || c == 0x98) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    } else {
        out += char(c);
    }
}

} // namespace

std::string printable_field(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text)
        append_shown(out, static_cast<unsigned char>(ch));
    return out;
}

std::string describe_feed_text(std::string_view text, std::size_t max_chars)
{
    std::string out = "\"";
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
