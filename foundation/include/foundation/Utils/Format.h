#pragma once
// Formatting into fixed buffers, numbers to text, value checks, version numbers, splitting and joining.

#include <compare>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Library::Utils
{
// Size of every formatting buffer, terminating zero included.
inline constexpr std::size_t FormatBufSize = 2048;

// Formats printf-style into a caller's buffer of at least FormatBufSize bytes. The text is always
// terminated; a longer one is cut after FormatBufSize - 1 characters. Returns the buffer.
char* FormatBuf(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
char* FormatBufV(char* buffer, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// Exception whose printf-formatted message lives inside the object (no allocation for the text).
class ExceptionF : public std::exception
{
public:
    explicit ExceptionF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    ~ExceptionF() override;
    const char* what() const noexcept override;

private:
    char m_message[FormatBufSize];
};

// Numbers to plain decimal text (no grouping, "-" for negatives, classic locale).
std::string Int16ToString(int16_t value);
std::string Int32ToString(int32_t value);
std::string UInt32ToString(uint32_t value);
std::string Int64ToString(int64_t value);
std::string UInt64ToString(uint64_t value);
// Fixed notation with exactly `decimals` digits after the point (no point for 0), rounded from the
// exact binary value of the double.
std::string DoubleToString(double value, uint16_t decimals);
// The same text; lets templates use one name for every type.
std::string StringToString(const std::string& value);
// Text of a decimal mantissa at a scale: "%lld" for scale 0, else sign, integer part, '.', and the
// zero-padded fraction of `scale` digits (the whole text, whatever the scale).
std::string MantissaToString(int64_t mantissa, uint16_t scale);

// Whole-text checks. Kinds: 0 digits ("^\d+$"), 1 optionally signed digits ("^[+-]?\d+$"),
// 2 "^-?[0-9]*\.?[0-9]*$", 3 "^[0-9]*\.?[0-9]*$"; any other kind gives false.
bool IsNumeric(std::string_view text, int kind);
// Exactly three dot-separated runs of digits, e.g. "13.0.0".
bool IsVersionString(std::string_view text);

// A version number: major, minor, build; compared in that order.
struct Version
{
    uint8_t Major = 0;
    uint8_t Minor = 0;
    uint8_t Build = 0;

    friend auto operator<=>(const Version&, const Version&) = default;
};

// "%hu.%hu.%hu".
std::string VersionToString(const Version& version);
// The first three '.'-separated pieces as unsigned numbers cut to 8 bits; missing pieces give 0.
// Does not validate: callers check the text with IsVersionString first.
Version ParseVersion(std::string_view text);

// Calls the callback with each token of the text: runs of delimiters separate tokens and give no
// empty ones, except that a trailing run of two or more delimiters (or a text made only of
// delimiters) yields one empty final token.
void Tokenize(char delimiter, std::string_view text, const std::function<void(const std::string&)>& callback);
// Clears the vector and appends the tokens of Tokenize.
void Split(char delimiter, std::string_view text, std::vector<std::string>& tokens);
// Inserts the tokens of Tokenize into the set, cleared first when `clear` is set.
void SplitToSet(char delimiter, std::string_view text, std::set<std::string>& tokens, bool clear);
// As SplitToSet, each token stripped of blanks at both ends first.
void SplitTrimmedToSet(char delimiter, std::string_view text, std::set<std::string>& tokens, bool clear);
// CSV-style split keeping empty fields; a trailing delimiter adds an empty last field only when
// `keepTrailingEmpty` is set.
void SplitEx(char delimiter, std::string_view text, std::vector<std::string>& fields, bool keepTrailingEmpty);

// Items with the separator between every two neighbours; empty items keep their place.
std::string Join(const std::vector<std::string>& items, const std::string& separator);
// Empty items are skipped and get no separator.
std::string JoinNonEmpty(const std::vector<std::string>& items, const std::string& separator);
} // namespace Library::Utils
