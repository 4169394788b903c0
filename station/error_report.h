#pragma once
// The default error report: what a failure that no handler deals with shows the user.
#include <QString>

namespace qvt {

// The title of error boxes: the executable's file name without its folder, cut at its first
// full stop, first character kept and the rest in lower case ("QVT.bin" gives "Qvt").
QString application_title(const QString &executable_path);

// The message as shown: a full stop is added when its last character sorts after ".".
QString error_report_text(const QString &message);

} // namespace qvt
