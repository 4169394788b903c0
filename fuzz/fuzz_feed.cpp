// The feed decoder on arbitrary bytes, routed as the mirror routes a received text, with the
// display text the log would show for a rejection.
#include "feed/pilot_info.h"
#include "fuzz/fuzz_check.h"
#include "text/bytes.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace qvt;

namespace {

bool inside(std::string_view part, std::string_view whole)
{
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// Every decoded byte is one character: cp1251 has no multi-byte sequences, so nothing can be
// swallowed or split, and a byte that has a character comes back unchanged.
void check_conversion(std::string_view field)
{
    const QString text = from_cp1251(bytes(field));
    FUZZ_CHECK(text.size() == qsizetype(field.size()));
    if (field.find('\x98') == std::string_view::npos)
        FUZZ_CHECK(to_cp1251(text) == bytes(field));
}

// The mirror reads the action and the coalition with str_to_int, which raises for a
// non-digit; the log then shows the message built from the byte.
std::optional<std::int32_t> read_digit(std::string_view field)
{
    const auto parsed = parse_int(bytes(field));
    try {
        const std::int32_t value = str_to_int(bytes(field));
        FUZZ_CHECK(parsed && *parsed == value);
    } catch (const ConvertError &error) {
        FUZZ_CHECK(!parsed);
        // Control bytes, NUL among them, are spelt out, so the whole message survives what().
        const std::string_view message(error.what());
        FUZZ_CHECK(message.starts_with('\'') && message.ends_with("' is not a valid integer value"));
    }
    if (parsed)
        FUZZ_CHECK(field.size() == 1 && *parsed == field[0] - '0');
    return parsed;
}

// Reads back the quoted part of a description; returns the bytes it stands for and sets end
// past the closing quote, or aborts on an escape that does not decode.
std::string unquote(const std::string &shown, std::size_t &end)
{
    FUZZ_CHECK(!shown.empty() && shown[0] == '"');
    std::string out;
    std::size_t i = 1;
    for (;;) {
        FUZZ_CHECK(i < shown.size());
        const char c = shown[i++];
        if (c == '"')
            break;
        if (c != '\\') {
            out += c;
            continue;
        }
        FUZZ_CHECK(i < shown.size());
        const char e = shown[i++];
        switch (e) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            FUZZ_CHECK(i + 2 <= shown.size());
            out += char(std::stoi(shown.substr(i, 2), nullptr, 16));
            i += 2;
            break;
        }
        default: FUZZ_CHECK(!"unknown escape");
        }
    }
    end = i;
    return out;
}

void check_description(std::string_view text)
{
    static constexpr std::size_t limits[] = {0, 1, 5, 120, 5000};
    for (const std::size_t max_chars : limits) {
        const std::string shown = describe_feed_text(text, max_chars);
        for (const char c : shown) {
            const auto u = static_cast<unsigned char>(c);
            FUZZ_CHECK(u >= 0x20 && u != 0x7F && u != 0x98); // one log line, every byte printable
        }
        std::size_t end = 0;
        const std::string inner = unquote(shown, end);
        const std::size_t kept = text.size() < max_chars ? text.size() : max_chars;
        FUZZ_CHECK(end <= 4 * kept + 2);
        FUZZ_CHECK(inner == text.substr(0, kept)); // the escapes lose nothing
        // Only a cut text carries the length note after the quote.
        FUZZ_CHECK((end == shown.size()) == (kept == text.size()));
        if (end < shown.size())
            FUZZ_CHECK(shown.size() - end <= 32 && shown.find(std::to_string(text.size()), end) != std::string::npos);
    }
}

void check_mission(std::string_view text)
{
    const auto name = extract_mission_name(text);
    const std::string_view path = text.size() > 2 ? text.substr(0, text.size() - 2) : std::string_view();
    FUZZ_CHECK(name.has_value() == (path.find('\\') != std::string_view::npos));
    if (!name)
        return;
    // What follows the last backslash up to the final two characters.
    FUZZ_CHECK(inside(*name, text));
    FUZZ_CHECK(name->find('\\') == std::string_view::npos);
    FUZZ_CHECK(name->data() + name->size() == path.data() + path.size());
    FUZZ_CHECK(name->data() > text.data() && name->data()[-1] == '\\');
    check_conversion(*name);
}

// The mirror keeps one TPilotInfo across texts, so each parse starts from the last one's
// fields.
TPilotInfo last_pilot;

bool check_pilot(std::string_view text)
{
    const bool ok = parse_message(text, last_pilot);
    const std::string_view action = last_pilot.action.view();
    const std::string_view name = last_pilot.name.view();
    const std::string_view coalition = last_pilot.coalition.view();
    const std::string_view aircraft = last_pilot.aircraft.view();
    FUZZ_CHECK(action.size() <= last_pilot.action.capacity());
    FUZZ_CHECK(name.size() <= last_pilot.name.capacity());
    FUZZ_CHECK(coalition.size() <= last_pilot.coalition.capacity());
    FUZZ_CHECK(aircraft.size() <= last_pilot.aircraft.capacity());

    // Rejected exactly when no space stands at or before the third character from the end,
    // or the last such space is the first character.
    const std::size_t space = text.size() >= 3 ? text.substr(0, text.size() - 2).rfind(' ') : std::string_view::npos;
    FUZZ_CHECK(ok == (space != std::string_view::npos && space != 0));
    if (!ok) {
        FUZZ_CHECK(action.empty() && name.empty() && coalition.empty() && aircraft.empty());
        return false;
    }
    FUZZ_CHECK(action.size() == 1 && action[0] == text.back());
    FUZZ_CHECK(coalition.size() == 1 && coalition[0] == text[space - 1]);
    FUZZ_CHECK(text.substr(0, name.size()) == name);
    FUZZ_CHECK(name.size() == std::min<std::size_t>(space >= 3 ? space - 2 : 0, 32));
    // The aircraft is the end of the space-free run that stops before the last two characters.
    const std::string_view before_action = text.substr(0, text.size() - 2);
    FUZZ_CHECK(before_action.ends_with(aircraft));
    FUZZ_CHECK(aircraft.find(' ') == std::string_view::npos);
    FUZZ_CHECK(aircraft.size() == std::min<std::size_t>(before_action.size() - space - 1, 10));

    check_conversion(name);
    check_conversion(aircraft);
    read_digit(action);
    if (const auto code = read_digit(coalition)) {
        const auto known = coalition_name(*code);
        FUZZ_CHECK(known.has_value() == (*code >= 0 && *code < std::int32_t(coalitions.size())));
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // Both decoders on every text, not only on those the mirror routes to each: they must
    // hold for any bytes.
    check_mission(text);
    const bool pilot_ok = check_pilot(text);
    check_conversion(text);
    // A rejected text is logged through describe_feed_text, and so is "<name> <coalition>"
    // of a pilot with an unknown coalition.
    check_description(text);
    if (pilot_ok && !is_mission_message(text))
        check_description(std::string(last_pilot.name.view()) + ' ' + std::string(last_pilot.coalition.view()));
    return 0;
}
