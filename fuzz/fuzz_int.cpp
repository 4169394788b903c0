// parse_int on arbitrary bytes against an independent reading of the format the tools write:
// leading spaces, a sign, then decimal digits, or hexadecimal after "$" or "0x".
#include "fuzz/fuzz_check.h"
#include "text/delphi_int.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

using namespace qvt;

namespace {

std::optional<std::int32_t> expected(std::string_view text)
{
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos)
        return std::nullopt;
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+')
        ++i;
    std::string_view digits = text.substr(i);
    int base = 10;
    if (digits.starts_with('$')) {
        base = 16;
        digits.remove_prefix(1);
    } else if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    // from_chars takes no sign, prefix or blank, so a leftover one is a rejection.
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // Hexadecimal may fill all 32 bits; decimal must fit the signed range.
    if (base == 16 ? value > 0xFFFFFFFFu : value > (negative ? 0x80000000u : 0x7FFFFFFFu))
        return std::nullopt;
    const std::int64_t signed_value = negative ? -std::int64_t(value) : std::int64_t(value);
    return std::int32_t(std::uint32_t(std::uint64_t(signed_value)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const QByteArrayView view(text.data(), qsizetype(text.size()));
    const auto parsed = parse_int(view);
    FUZZ_CHECK(parsed == expected(text));
    try {
        const std::int32_t value = str_to_int(view);
        FUZZ_CHECK(parsed && value == *parsed);
    } catch (const ConvertError &) {
        FUZZ_CHECK(!parsed); // the message quotes the text through from_cp1251, any bytes
    }
    if (parsed) {
        // What the tools write for a value reads back as that value.
        FUZZ_CHECK(parse_int(QByteArray::number(*parsed)) == parsed);
        FUZZ_CHECK(parse_int("$" + QByteArray::number(std::uint32_t(*parsed), 16)) == parsed);
    }
    return 0;
}
