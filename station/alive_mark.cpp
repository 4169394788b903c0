/*
 * Keeps one moment in milliseconds as a line of decimal text, telling a missing file (nothing)
 * from a bad one (Error).
 */
#include "station/alive_mark.h"

#include "files/safe_file.h"

namespace qvt {

std::optional<qint64> AliveMark::read() const
{
    const FileRead file = read_private_file(path_, 64);
    if (file.missing())
        return std::nullopt;
    if (!file.error.isEmpty())
        throw Error(file.error);
    bool ok = false;
    // The trim removes the newline that write adds.
    const qint64 ms = file.data.trimmed().toLongLong(&ok);
    if (!ok || ms <= 0)
        throw Error("Refused " + path_ + ": it holds no moment");
    return ms;
}

void AliveMark::write(qint64 now_ms) const
{
    SafeFile(path_, {.mode = 0600, .sync = false, .keep_existing = false}).save(QByteArray::number(now_ms) + '\n');
}

} // namespace qvt
