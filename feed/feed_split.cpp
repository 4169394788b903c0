#include "feed/feed_split.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool has_control(QByteArrayView text)
{
    for (const char c : text)
        if (is_control(c))
            return true;
    return false;
}

// Where a message may end inside a read: after an action digit that follows a space, or after
// a "]"; and another message must start right there, not with a space.
bool is_boundary(QByteArrayView text, qsizetype at)
{
    if (at <= 0 || at >= text.size() || text[at] == ' ' || is_control(text[at]))
        return false;
    const char last = text[at - 1];
    return last == ']' || (is_digit(last) && at >= 2 && text[at - 2] == ' ');
}

} // namespace

bool is_whole_pilot_message(QByteArrayView text)
{
    // name ' ' coalition ' ' aircraft ' ' action, read from the end
    const qsizetype n = text.size();
    if (n < 7 || !is_digit(text[n - 1]) || text[n - 2] != ' ' || has_control(text) || text.contains('\\'))
        return false;
    const qsizetype space = text.first(n - 2).lastIndexOf(' ');
    if (space < 3 || space == n - 3) // an aircraft of at least one character
        return false;
    return is_digit(text[space - 1]) && text[space - 2] == ' ' && text[0] != ' ';
}

bool is_whole_mission_message(QByteArrayView text)
{
    const qsizetype n = text.size();
    if (n < 4 || text[n - 1] != ']' || text[n - 2] != ' ' || has_control(text) || text.first(n - 1).contains(']'))
        return false;
    const qsizetype slash = text.first(n - 2).lastIndexOf('\\');
    return slash >= 0 && slash < n - 3 && text[0] != ' ';
}

QList<QByteArrayView> split_feed_text(QByteArrayView text)
{
    QList<QByteArrayView> pieces;
    qsizetype start = 0;
    for (qsizetype at = 1; at < text.size(); ++at) {
        if (!is_boundary(text, at))
            continue;
        pieces.append(text.sliced(start, at - start));
        start = at;
    }
    if (pieces.isEmpty())
        return {text};
    pieces.append(text.sliced(start));
    for (const QByteArrayView piece : pieces)
        if (!is_whole_pilot_message(piece) && !is_whole_mission_message(piece))
            return {text};
    return pieces;
}
