#pragma once
// How every page marks a side: the class of a known coalition only, so that a stored value never
// becomes an attribute by itself.
#include <QByteArray>
#include <QString>

namespace qvt {

// " class=\"red\"" or " class=\"blue\"", nothing for any other side.
inline QString side_class(const QByteArray &coalition)
{
    return coalition == "red"    ? QStringLiteral(" class=\"red\"")
           : coalition == "blue" ? QStringLiteral(" class=\"blue\"")
                                 : QString();
}

} // namespace qvt
