/*
 * Joins ready pieces of HTML into a table's section or a single note row. Nothing is escaped here,
 * so callers must escape stored text before passing it in.
 */
#include "web/page/page_table.h"

namespace qvt {

using namespace Qt::StringLiterals;

QString table_section(QLatin1String id, const QString &heading, std::initializer_list<QString> columns,
                      const QString &rows, TableFrame frame, const QString &after)
{
    const bool scroll = frame == TableFrame::Scroll;
    QString head;
    for (const QString &column : columns)
        head += u"<th>"_s + column + u"</th>"_s;
    return u"<section id=\""_s + id + u"\"><h2>"_s + heading + u"</h2>"_s +
           (scroll ? u"<div class=\"scroll\">"_s : QString()) + u"<table><thead><tr>"_s + head +
           u"</tr></thead><tbody>"_s + rows + u"</tbody></table>"_s + (scroll ? u"</div>"_s : QString()) + after +
           u"</section>"_s;
}

// The number of columns should match the table's head, so that the note spans its whole width.
QString note_row(int columns, const QString &text)
{
    return u"<tr><td colspan=\""_s + QString::number(columns) + u"\" class=\"note\">"_s + text + u"</td></tr>"_s;
}

} // namespace qvt
