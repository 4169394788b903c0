#pragma once
// The tables of the pages: a section of one table under its heading, and the row of a table with
// nothing to list. On a narrow screen a wide table scrolls inside its frame (`TableFrame::Scroll`)
// rather than widening the page.
#include <QLatin1String>
#include <QString>
#include <initializer_list>

namespace qvt {

enum class TableFrame { Plain, Scroll };

// <section id=…><h2>heading</h2><table> with a head of `columns`' names and `rows` as its body,
// then `after` (a page's navigation).
QString table_section(QLatin1String id, const QString &heading, std::initializer_list<QString> columns,
                      const QString &rows, TableFrame frame = TableFrame::Plain, const QString &after = {});
// One row of `columns` cells holding a note.
QString note_row(int columns, const QString &text);

} // namespace qvt
