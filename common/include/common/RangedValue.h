#pragma once
// A whole number read from a settings text and checked against the range its setting allows, and the
// message that names the file, section, key and range of a value that is not taken. Every settings
// reader (the gateway's, the client library's, the transport's) reads its ranged values through it.

#include <cstdint>
#include <string>
#include <string_view>

namespace common
{
struct Range
{
    int64_t min;
    int64_t max;
};

enum class RangedStatus
{
    Absent,     // the text is empty (blanks only): the setting's default applies
    Taken,      // a number within the range
    NotANumber, // no digits where the number should begin, or other characters right after them
    OutOfRange, // digits, but outside the range (however many there are)
};

struct RangedText
{
    RangedStatus status;
    int64_t value; // set when Taken
};

// The value that stands for a refused text of a setting that keeps as much as it may: the range's
// largest for a number above the range (however many digits it has), otherwise `fallback`.
int64_t NearestAllowed(std::string_view text, Range range, int64_t fallback) noexcept;

// Reads blanks, an optional sign and decimal digits; what follows the digits after a blank, ';' or '#'
// is left unread ("60 ; seconds" gives 60), anything else right after them ("12ab", "0x10") makes the
// text no number.
RangedText ReadRanged(std::string_view text, Range range) noexcept;

// "<file>: [<section>] <key>=<text> is outside <min>..<max>" ("... is not a number in <min>..<max>" for
// NotANumber). The text is cut and escaped for a log line.
std::string RangeMessage(std::string_view file, std::string_view section, std::string_view key,
                         std::string_view text, Range range, RangedStatus status);

// The message followed by "; <fallback> used", for a setting whose bad value takes its default.
std::string RangeFallbackMessage(std::string_view file, std::string_view section, std::string_view key,
                                 std::string_view text, Range range, RangedStatus status, int64_t fallback);
} // namespace common
