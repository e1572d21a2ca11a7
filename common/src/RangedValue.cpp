// A whole number read from a settings text against the range its setting allows.

#include "common/RangedValue.h"

#include "common/LogText.h"

#include <cstdint>
#include <limits>

namespace common
{
namespace
{
constexpr size_t SHOWN_TEXT = 64;
// Beyond this magnitude no value of int64_t is reached, whatever the sign.
constexpr uint64_t MAGNITUDE_LIMIT = uint64_t{1} << 63;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Shown(std::string_view text)
{
    std::string shown = EscapeForLog(text.substr(0, SHOWN_TEXT));
    if (text.size() > SHOWN_TEXT)
        shown += "...";
    return shown;
}
} // namespace

RangedText ReadRanged(std::string_view text, Range range) noexcept
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i == text.size())
        return {RangedStatus::Absent, 0};
    bool negative = false;
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';
    if (i == text.size() || text[i] < '0' || text[i] > '9')
        return {RangedStatus::NotANumber, 0};
    uint64_t magnitude = 0;
    bool huge = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        if (huge || magnitude > (MAGNITUDE_LIMIT - digit) / 10)
            huge = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    // "12ab" or "0x10" is no decimal number: refused rather than read as 12 or 0.
    if (i < text.size() && !IsBlank(text[i]) && text[i] != ';' && text[i] != '#')
        return {RangedStatus::NotANumber, 0};
    if (huge || (!negative && magnitude == MAGNITUDE_LIMIT))
        return {RangedStatus::OutOfRange, 0};
    const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    if (value < range.min || value > range.max)
        return {RangedStatus::OutOfRange, 0};
    return {RangedStatus::Taken, value};
}

int64_t NearestAllowed(std::string_view text, Range range, int64_t fallback) noexcept
{
    constexpr Range whole{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
    const RangedText read = ReadRanged(text, whole);
    if (read.status == RangedStatus::Taken)
        return read.value > range.max ? range.max : fallback;
    // Digits beyond what int64_t holds: above the range unless they are negative.
    if (read.status == RangedStatus::OutOfRange && text.find('-') == std::string_view::npos)
        return range.max;
    return fallback;
}

std::string RangeMessage(std::string_view file, std::string_view section, std::string_view key,
                         std::string_view text, Range range, RangedStatus status)
{
    // The file is named whole, however deep its folder: the operator must find it. What it holds is cut.
    std::string message = EscapeForLog(file);
    message += ": [";
    message += Shown(section);
    message += "] ";
    message += Shown(key);
    message += '=';
    message += Shown(text);
    message += status == RangedStatus::NotANumber ? " is not a number in " : " is outside ";
    message += std::to_string(range.min);
    message += "..";
    message += std::to_string(range.max);
    return message;
}

std::string RangeFallbackMessage(std::string_view file, std::string_view section, std::string_view key,
                                 std::string_view text, Range range, RangedStatus status, int64_t fallback)
{
    return RangeMessage(file, section, key, text, range, status) + "; " + std::to_string(fallback) + " used";
}
} // namespace common
