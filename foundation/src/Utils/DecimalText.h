#pragma once
// The text form accepted by CDecimal parsing, shared with its tests.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Library::Utils::Detail
{
// What one pass over a decimal text found.
struct DecimalScan
{
    int64_t value = 0; // the digits (point removed) with the sign, saturated at the limits
    size_t point = std::string_view::npos; // index of the '.', if any
};

// True when the whole text is an optional '-', digits, an optional '.' and digits (each part may be
// empty): the language of the pattern "^-?[0-9]*\.?[0-9]*$". On success `scan` holds the signed value of
// the digits, saturated at -(limit + 1) and limit.
bool ScanDecimalText(std::string_view text, uint64_t limit, DecimalScan& scan) noexcept;

inline bool IsPlainDecimalText(std::string_view text) noexcept
{
    DecimalScan scan;
    return ScanDecimalText(text, UINT64_MAX / 2, scan);
}
} // namespace Library::Utils::Detail
