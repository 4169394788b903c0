#pragma once
#include "text/error.h"

namespace qvt {

// A port that could not be had: in use, not permitted, out of range. The message names the
// address and port; reason() is the system's words alone, for a line that names them itself.
class ListenError : public Error {
public:
    ListenError(const QString &where, const QString &reason)
        : Error(QStringLiteral("Cannot listen on %1: %2").arg(where, reason)), reason_(reason)
    {
    }
    QString reason() const { return reason_; }

private:
    QString reason_;
};

} // namespace qvt
