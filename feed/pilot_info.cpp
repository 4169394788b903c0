#include "feed/pilot_info.h"

#include <cstring>

namespace qvt {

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
    if (space >= 3) {
        info.name.assign(text.substr(0, space - 2));
        info.name_sent = space - 2;
    }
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

} // namespace qvt
