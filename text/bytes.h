#pragma once
// Feed text lives as plain chars in the decoder and as Qt byte views everywhere else; these
// two views cross between them without copying.
#include <QByteArrayView>
#include <string_view>

namespace qvt {

inline QByteArrayView bytes(std::string_view text) { return QByteArrayView(text.data(), qsizetype(text.size())); }

inline std::string_view chars(QByteArrayView text) { return std::string_view(text.data(), size_t(text.size())); }

} // namespace qvt
