#pragma once
// What the mirror and its worker have to say: log lines, in the order they met them.
#include <QByteArray>

namespace qvt {

class MirrorReports {
public:
    virtual ~MirrorReports() = default;
    virtual void logged(const QByteArray &text) = 0; // one log line, Windows-1251, no stamp
};

} // namespace qvt
