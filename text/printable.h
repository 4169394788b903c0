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

// The event log's line as a terminal or journald shows it: UTF-8, control bytes as \xNN.
QByteArray printable_line(QByteArrayView cp1251_line);

// A message (text, not bytes) made fit for one line of a terminal, journald or a log: the same
// characters as printable_field escapes (controls, DEL, and U+0098, which is what the byte 0x98
// reads as) shown as \xNN; every other character is kept, so a terminal shows what the code page
// could not.
QString printable_text(QStringView text, Breaks breaks = Breaks::Escaped);

// A feed text made fit for one log line: quoted, control characters and the quote shown as
// escapes, cut after max_chars characters with a note of the full length (cp1251 bytes).
std::string describe_feed_text(std::string_view text, std::size_t max_chars = 120);

// Whether printable_field would change the text: the log's fast path.
bool needs_escaping(std::string_view text);

} // namespace qvt
