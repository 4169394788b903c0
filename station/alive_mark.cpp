#include "station/alive_mark.h"

#include "files/safe_file.h"

std::optional<qint64> AliveMark::read(QString *problem) const
{
    const FileRead file = read_private_file(path_, 64);
    if (file.missing())
        return std::nullopt;
    if (!file.error.isEmpty()) {
        *problem = file.error;
        return std::nullopt;
    }
    bool ok = false;
    const qint64 ms = file.data.trimmed().toLongLong(&ok);
    if (!ok || ms <= 0) {
        *problem = "Refused " + path_ + ": it holds no moment";
        return std::nullopt;
    }
    return ms;
}

QString AliveMark::write(qint64 now_ms) const
{
    SafeFile file(path_, {.mode = 0600, .sync = false, .keep_existing = false});
    if (file.open() && file.write(QByteArray::number(now_ms) + '\n') && file.commit())
        return {};
    return file.error_string();
}
