#pragma once
// Pilots' names longer than the tables hold: the tables keep their first bytes, so names that
// begin alike become one pilot there. The log says so once per name as stored, not at every
// join and leave; the names already said are kept up to a bound, then forgotten all at once, so a
// feed of ever new long names costs a bounded memory and, past the bound, says some again.
#include <QByteArray>
#include <QSet>

namespace qvt {

class LongNames {
public:
    static constexpr qsizetype remembered = 4096;

    // True the first time (since the names were last forgotten) a name is cut to `stored`.
    bool first_time(const QByteArray &stored);

private:
    QSet<QByteArray> said_;
};

} // namespace qvt
