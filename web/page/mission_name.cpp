/*
 * Turns a stored mission name into page text, escaping it only after the last cut so that no
 * entity is split.
 */
#include "web/page/mission_name.h"

#include "text/cp1251.h"
#include "web/page/html_text.h"

namespace qvt {

using namespace Qt::StringLiterals;

QString mission_text(const QByteArray &cp1251) { return from_cp1251(cp1251.left(max_mission_length)).trimmed(); }

QString listed_mission_html(const QByteArray &cp1251)
{
    const QString name = mission_text(cp1251);
    if (name.isEmpty())
        return u"—"_s;
    // The ellipsis counts towards the limit: 61 characters become the first 59 and the ellipsis.
    return html_escape(name.size() > listed_mission_length ? name.left(listed_mission_length - 1) + QChar(0x2026)
                                                           : name);
}

} // namespace qvt
