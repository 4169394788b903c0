/*
 * Writes one escaped line and flushes it; the line break is added after the escaping, which
 * therefore leaves it alone.
 */
#include "station/output_line.h"

#include "text/printable.h"

#include <QByteArray>
#include <QString>

namespace qvt {

void write_output_line(std::FILE *to, QStringView text)
{
    const QByteArray shown = printable_text(text).toUtf8() + '\n';
    std::fwrite(shown.constData(), 1, size_t(shown.size()), to);
    std::fflush(to);
}

} // namespace qvt
