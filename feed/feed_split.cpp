#include "feed/feed_split.h"

namespace qvt {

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

namespace {

// A pilot message's fields, read from the end; control bytes are checked by the caller.
bool has_pilot_shape(QByteArrayView text)
{
    // name ' ' coalition ' ' aircraft ' ' action
    const qsizetype n = text.size();
    if (n < 7 || !is_digit(text[n - 1]) || text[n - 2] != ' ')
        return false;
    const qsizetype space = text.first(n - 2).lastIndexOf(' ');
    if (space < 3 || space == n - 3) // an aircraft of at least one character
        return false;
    return is_digit(text[space - 1]) && text[space - 2] == ' ' && text[0] != ' ';
}

// "C:\\...": where a mission path written in full begins.
bool starts_with_drive(QByteArrayView text)
{
    return text.size() >= 3 && ((text[0] | 0x20) >= 'a' && (text[0] | 0x20) <= 'z') && text[1] == ':' &&
           text[2] == '\\';
}

bool has_mission_shape(QByteArrayView text)
{
    const qsizetype n = text.size();
    if (n < 4 || text[n - 1] != ']' || text[n - 2] != ' ' || text.first(n - 1).contains(']'))
        return false;
    const qsizetype slash = text.first(n - 2).lastIndexOf('\\');
    return slash >= 0 && slash < n - 3 && text[0] != ' ';
}

} // namespace

QList<QByteArrayView> split_feed_text(QByteArrayView text)
{
    // Messages hold no control byte: a read that does is not split at all, which also keeps
    // every check below to the piece's end alone, and the whole split linear in the read.
    if (text.size() < 2 || has_control(text))
        return {text};
    // Each piece ends at the first boundary where it reads as a whole message, so a name whose
    // digits look like a boundary ("Red Baron 12 1 Yak-3 1") only delays the cut.
    QList<QByteArrayView> pieces;
    qsizetype start = 0;
    bool bracket_passed = false; // a "]" since start: no mission piece can end later
    const auto take = [&](qsizetype end, bool pilot) {
        // A pilot with a backslash in the name, then a mission that does not start at a drive,
        // are one mission path whose folders happen to read as a pilot
        // ("C:\\Ops 2 Air 1Kuban\\x.mis ]").
        if (!pilot && !pieces.isEmpty() && pieces.back().contains('\\') && has_pilot_shape(pieces.back()) &&
            !starts_with_drive(text.sliced(start, end - start))) {
            start = pieces.takeLast().data() - text.data();
        }
        pieces.append(text.sliced(start, end - start));
        start = end;
    };
    for (qsizetype at = 1; at < text.size(); ++at) {
        if (!is_boundary(text, at))
            continue;
        const QByteArrayView piece = text.sliced(start, at - start);
        const bool pilot = has_pilot_shape(piece);
        const bool mission = !pilot && !bracket_passed && has_mission_shape(piece);
        bracket_passed = bracket_passed || piece.endsWith(']');
        if (!pilot && !mission)
            continue;
        take(at, pilot);
        bracket_passed = false;
    }
    if (pieces.isEmpty())
        return {text};
    const QByteArrayView last = text.sliced(start);
    const bool pilot = has_pilot_shape(last);
    if (!pilot && !has_mission_shape(last))
        return {text};
    take(text.size(), pilot);
    return pieces;
}

} // namespace qvt
