#pragma once
// Integers in main.ini and in the feed are read the way the game's tools write them:
// optional leading blanks, a sign, decimal digits or hexadecimal after "$" or "0x".
#include "text/error.h"
#include <QByteArray>
#include <cstdint>
#include <optional>

namespace qvt {

std::optional<std::int32_t> parse_int(QByteArrayView text);

// Raised when a text must be an integer and is not; the message is the one users know.
class ConvertError : public Error {
public:
    explicit ConvertError(QByteArrayView text);
};

std::int32_t str_to_int(QByteArrayView text); // throws ConvertError

} // namespace qvt
