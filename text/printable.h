#pragma once
// The one escaping of text for a log line, a label, standard output or an error message: a
// control byte, DEL or the byte cp1251 has no character for is shown as \xNN, so that one
// message stays one line whatever bytes it carried.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <string>
#include <string_view>

namespace qvt {

// Whether tabs and line breaks are escaped (a field, a log line) or kept as the text's own (a
// message shown in a box of its own).
enum class Breaks { Escaped, Kept };

// A feed field (name, aircraft, mission, host) as shown in a log line or a label: control bytes
// and the byte cp1251 has no character for are shown as \xNN, so that one message stays one line.
std::string printable_field(std::string_view text, Breaks breaks = Breaks::Escaped);

// A feed field (Windows-1251 bytes) as a message shows it: printable_field on its bytes, then
// decoded once, so that a log line made of it keeps the field's own bytes.
QString shown_field(QByteArrayView cp1251);

// A message (text, not bytes) made fit for one line of a terminal, journald or a log: the same
// characters as printable_field escapes (controls, DEL, and U+0098, which is what the byte 0x98
// reads as) shown as \xNN; every other character is kept, so a terminal shows what the code page
// could not.
QString printable_text(QStringView text, Breaks breaks = Breaks::Escaped);

// A feed text made fit for one log line: quoted, control characters and the quote shown as
// escapes, cut after max_chars characters with a note of the full length (cp1251 bytes).
std::string describe_feed_text(std::string_view text, std::size_t max_chars = 120);
// The same as a message shows it.
QString shown_feed_text(QByteArrayView cp1251, std::size_t max_chars = 120);

// Whether printable_field would change the text: the log's fast path.
bool needs_escaping(std::string_view text);

} // namespace qvt
