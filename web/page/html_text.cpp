#include "web/page/html_text.h"

namespace qvt {

QString html_escape(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '&': out += u"&amp;"; break;
        case '<': out += u"&lt;"; break;
        case '>': out += u"&gt;"; break;
        case '"': out += u"&quot;"; break;
        case '\'': out += u"&#39;"; break;
        default:
            // Control characters are parse errors in HTML (NUL is dropped or replaced, a
            // browser may treat others differently): shown as the replacement character.
            out += (u < 0x20 || (u >= 0x7f && u < 0xa0)) ? QChar(0xfffd) : c;
        }
    }
    return out;
}

} // namespace qvt
