#pragma once
// The two messages a game server sends, as Windows-1251 text with no terminator:
//   mission: "<path>\<mission name><any char>]"
//   pilot:   "<name> <coalition digit> <aircraft> <action digit>"
// Pilot messages are decoded from the end because names may hold spaces. Plain C++: no heap
// allocation per message.
#include "text/printable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

template <std::size_t Capacity> class FixedText {
public:
    void clear() { length_ = 0; }
    // Keeps at most Capacity characters of the text, from its start.
    void assign(std::string_view text)
    {
        const std::size_t length = text.size() < Capacity ? text.size() : Capacity;
        std::memcpy(chars_.data(), text.data(), length);
        length_ = length;
    }
    std::string_view view() const { return {chars_.data(), length_}; }
    static constexpr std::size_t capacity() { return Capacity; }

private:
    std::array<char, Capacity> chars_{};
    std::size_t length_ = 0;
};

struct TPilotInfo {
    FixedText<1> action;
    FixedText<32> name; // the bytes the tables hold: a longer name keeps its first ones
    FixedText<1> coalition;
    FixedText<10> aircraft;
    std::size_t name_sent = 0; // the name's length as sent, before it was cut

    void clear()
    {
        action.clear();
        name.clear();
        coalition.clear();
        aircraft.clear();
        name_sent = 0;
    }
    bool name_cut() const { return name_sent > name.capacity(); }
};

// Coalition names by code.
inline constexpr std::array<std::string_view, 3> coalitions = {"spectator", "red", "blue"};

// Name of a coalition code, or nothing for a code outside the table.
std::optional<std::string_view> coalition_name(std::int32_t code);

inline bool is_mission_message(std::string_view text) { return !text.empty() && text.back() == ']'; }

// Decodes a pilot message. Returns false, with info emptied, for a text that has no space
// before its third character from the end, or whose last such space is its first character.
bool parse_message(std::string_view text, TPilotInfo &info);

// The mission name of a mission message: what follows the last backslash once the final two
// characters are dropped; nothing when there is no such backslash.
std::optional<std::string_view> extract_mission_name(std::string_view text);

} // namespace qvt
