/*
 * Shapes two texts for error reports: "QVT.old.exe" gives the title "Qvt".
 */
#include "station/error_report.h"

#include <QFileInfo>

namespace qvt {

QString application_title(const QString &executable_path)
{
    QString name = QFileInfo(executable_path).fileName();
    const qsizetype dot = name.indexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    return name.left(1) + name.mid(1).toLower();
}

QString error_report_text(const QString &message)
{
    // Letters and digits sort above "." and get one added; "!" and "." do not.
    if (!message.isEmpty() && message.back() > QChar('.'))
        return message + '.';
    return message;
}

} // namespace qvt
