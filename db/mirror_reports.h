#pragma once
// What the mirror and its worker have to say: log lines, in the order they met them.
#include <QString>

namespace qvt {

class MirrorReports {
public:
    virtual ~MirrorReports() = default;
    virtual void logged(const QString &text) = 0; // one log line, no stamp
};

} // namespace qvt
