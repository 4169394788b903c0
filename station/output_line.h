#pragma once
// A message written to standard output or standard error: one line of UTF-8, escaped as a log
// line is (text/printable.h), so a character the log's code page has not is shown as it is.
#include <QStringView>
#include <cstdio>

namespace qvt {

// Writes the text and a line break, then flushes: a service's journal shows each line as it comes.
void write_output_line(std::FILE *to, QStringView text);

} // namespace qvt
