/*
 * Converts numbers, versions and lists to and from text. The printf-style functions write into
 * caller-provided buffers of fixed size, while the number conversions build strings with
 * std::to_chars and so do not depend on the locale. Tokenize, Split and the set variants share
 * ForEachToken, which merges runs of delimiters; SplitEx has its own loop because it keeps empty
 * fields. ParseVersion builds on Split, and the pattern checks build on SkipDigits.
 */
#include "foundation/Utils/Format.h"

#include "foundation/Utils/StringUtils.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <system_error>

namespace Library::Utils
{
// The buffer must hold FormatBufSize characters; longer output is cut and still terminated. A null
// format leaves an empty string.
char* FormatBufV(char* buffer, const char* format, va_list args)
{
    if (buffer == nullptr)
        return buffer;
    buffer[0] = '\0';
    if (format != nullptr)
        std::vsnprintf(buffer, FormatBufSize, format, args);
    return buffer;
}

char* FormatBuf(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatBufV(buffer, format, args);
    va_end(args);
    return buffer;
}

// The text is formatted at construction, so what() just returns the stored characters, which live
// as long as the exception.
ExceptionF::ExceptionF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatBufV(m_message, format, args);
    va_end(args);
}

ExceptionF::~ExceptionF() = default;

const char* ExceptionF::what() const noexcept
{
    return m_message;
}

namespace
{
template <typename T> std::string IntegerToString(T value)
{
    // The longest 64-bit texts have 20 characters, sign included. std::to_chars writes no
    // terminator, so the string is built from the end pointer.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

bool IsDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Index of the first position at or after i that is not a digit.
std::size_t SkipDigits(std::string_view s, std::size_t i) noexcept
{
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    return i;
}

// "[0-9]*\.?[0-9]*" from position i up to the end of the text.
bool MatchesDigitsPointDigits(std::string_view s, std::size_t i) noexcept
{
    i = SkipDigits(s, i);
    if (i < s.size() && s[i] == '.')
        ++i;
    return SkipDigits(s, i) == s.size();
}

// The shared tokenizer: runs of delimiters separate tokens; see Tokenize in the header.
template <typename F> void ForEachToken(char d, std::string_view t, F&& emit)
{
    const std::size_t n = t.size();
    if (n == 0)
        return;
    std::size_t p = 0;
    for (;;)
    {
        // Skipping the run here merges repeated delimiters, so "a,,b" gives "a" and "b".
        while (p < n && t[p] == d)
            ++p;
        const std::size_t e = t.find(d, p);
        // The rest of the text is emitted even if it is empty, which happens when skipping reached
        // the end: "," gives one empty token and "a,," gives "a" and an empty one.
        if (e == std::string_view::npos)
        {
            emit(std::string(t.substr(p)));
            return;
        }
        emit(std::string(t.substr(p, e - p)));
        p = e + 1;
        // A single delimiter at the end adds no token: "a," gives just "a".
        if (p >= n)
            return;
    }
}
} // namespace

std::string Int16ToString(int16_t value)
{
    return IntegerToString(value);
}

std::string Int32ToString(int32_t value)
{
    return IntegerToString(value);
}

std::string UInt32ToString(uint32_t value)
{
    return IntegerToString(value);
}

std::string Int64ToString(int64_t value)
{
    return IntegerToString(value);
}

std::string UInt64ToString(uint64_t value)
{
    return IntegerToString(value);
}

std::string DoubleToString(double value, uint16_t decimals)
{
    // The integer part of a double has at most 309 digits; add sign, point and the decimals.
    std::string buf(static_cast<std::size_t>(decimals) + 320, '\0');
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    // A failed conversion is reported as empty text. Infinities and NaN do not fail; they come out
    // as words such as "inf".
    if (res.ec != std::errc())
        return std::string();
    buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
    return buf;
}

std::string StringToString(const std::string& value)
{
    return value;
}

// With scale 2, 12345 becomes "123.45"; with scale 3, -5 becomes "-0.005". Trailing zeros are
// kept, so 150 at scale 2 is "1.50".
std::string MantissaToString(int64_t mantissa, uint16_t scale)
{
    char digits[24];
    if (scale == 0)
    {
        const auto end = std::to_chars(digits, digits + sizeof digits, mantissa).ptr;
        return std::string(digits, end);
    }
    // Magnitude as unsigned, so that the most negative mantissa stays correct; the point goes `scale`
    // digits from the right, with zeros in front when there are fewer digits than that. Any scale gives
    // the whole text (a fixed buffer would cut scales above 60).
    const bool negative = mantissa < 0;
    const uint64_t u = negative ? 0 - static_cast<uint64_t>(mantissa) : static_cast<uint64_t>(mantissa);
    const size_t len = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, u).ptr - digits);
    const size_t width = scale;
    const size_t intLen = len > width ? len - width : 1;
    // Filling with '0' supplies both the integer part and the padding after the point, so the
    // short case below writes just the sign, the point and the digits. For -5 at scale 3 the
    // length is 1 + 1 + 1 + 3 = 6.
    std::string out(static_cast<size_t>(negative) + intLen + 1 + width, '0');
    char* p = out.data();
    if (negative)
        *p++ = '-';
    if (len > width)
    {
        std::copy(digits, digits + intLen, p);
        p += intLen;
        *p++ = '.';
        std::copy(digits + intLen, digits + len, p);
    }
    else
    {
        p += 1; // the integer part "0"
        *p++ = '.';
        // The digits are right-aligned in the decimals: one digit at scale 3 is placed after two
        // zeros.
        std::copy(digits, digits + len, p + (width - len));
    }
    return out;
}

// The patterns are matched by hand: the same languages as the regular expressions, in linear time
// and without the recursion depth a backtracking matcher needs for long inputs.
bool IsNumeric(std::string_view text, int kind)
{
    switch (kind)
    {
    case 0: // ^\d+$
        return !text.empty() && SkipDigits(text, 0) == text.size();
    case 1: // ^[+-]?\d+$
    {
        const std::size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
        return text.size() > start && SkipDigits(text, start) == text.size();
    }
    case 2: // ^-?[0-9]*\.?[0-9]*$
        return MatchesDigitsPointDigits(text, (!text.empty() && text[0] == '-') ? 1 : 0);
    case 3: // ^[0-9]*\.?[0-9]*$
        return MatchesDigitsPointDigits(text, 0);
    default:
        return false;
    }
}

bool IsVersionString(std::string_view text)
{
    // ([\d]+)(\.([\d]+))(\.([\d]+)) over the whole text.
    std::size_t i = 0;
    for (int run = 0; run < 3; ++run)
    {
        if (run > 0)
        {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
        const std::size_t end = SkipDigits(text, i);
        if (end == i)
            return false;
        i = end;
    }
    return i == text.size();
}

std::string VersionToString(const Version& version)
{
    char buf[FormatBufSize];
    FormatBuf(buf, "%hu.%hu.%hu", static_cast<unsigned short>(version.Major),
              static_cast<unsigned short>(version.Minor), static_cast<unsigned short>(version.Build));
    return buf;
}

namespace
{
// Leading blanks skipped, digits up to the first non-digit (saturating), cut to the low 8 bits.
uint8_t VersionPiece(const std::string& piece)
{
    std::size_t i = 0;
    while (i < piece.size() && (piece[i] == ' ' || (piece[i] >= '\t' && piece[i] <= '\r')))
        ++i;
    uint64_t value = 0;
    for (; i < piece.size() && IsDigit(piece[i]); ++i)
    {
        const uint64_t digit = static_cast<uint64_t>(piece[i] - '0');
        // No overflow flag is needed: once value is at the maximum, this test holds for each
        // further digit. The result is then 255, while 300 is cut to 44.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            value = std::numeric_limits<uint64_t>::max();
        else
            value = value * 10 + digit;
    }
    return static_cast<uint8_t>(value & 0xFF);
}
} // namespace

// Does not validate; IsVersionString does that. Missing pieces keep the defaults of Version and
// pieces after the third are ignored. Split merges points, so "1..5" gives Major 1 and Minor 5.
Version ParseVersion(std::string_view text)
{
    std::vector<std::string> pieces;
    Split('.', text, pieces);
    Version v;
    if (pieces.empty())
        return v;
    v.Major = VersionPiece(pieces[0]);
    if (pieces.size() > 1)
        v.Minor = VersionPiece(pieces[1]);
    if (pieces.size() > 2)
        v.Build = VersionPiece(pieces[2]);
    return v;
}

// The token is a temporary, so the callback has to copy what it wants to keep.
void Tokenize(char delimiter, std::string_view text, const std::function<void(const std::string&)>& callback)
{
    ForEachToken(delimiter, text, [&](const std::string& token) { callback(token); });
}

// `text` must not view a string stored in `tokens`, because the vector is cleared before the text
// is read.
void Split(char delimiter, std::string_view text, std::vector<std::string>& tokens)
{
    tokens.clear();
    ForEachToken(delimiter, text, [&](std::string&& token) { tokens.push_back(std::move(token)); });
}

// With `clear` false the tokens are added to those already present; duplicates collapse.
void SplitToSet(char delimiter, std::string_view text, std::set<std::string>& tokens, bool clear)
{
    if (clear)
        tokens.clear();
    ForEachToken(delimiter, text, [&](std::string&& token) { tokens.insert(std::move(token)); });
}

// Trimming comes after splitting, so "a, a" yields one entry and a token made of spaces becomes an
// empty string.
void SplitTrimmedToSet(char delimiter, std::string_view text, std::set<std::string>& tokens, bool clear)
{
    if (clear)
        tokens.clear();
    ForEachToken(delimiter, text, [&](std::string&& token) { tokens.insert(Trim(std::move(token), ' ')); });
}

// Each delimiter ends a field, so "a,,b" gives three fields, the middle one empty. "a," gives one
// field, or two with keepTrailingEmpty.
void SplitEx(char delimiter, std::string_view text, std::vector<std::string>& fields, bool keepTrailingEmpty)
{
    fields.clear();
    const std::size_t n = text.size();
    if (n == 0)
        return;
    std::size_t p = 0;
    while (p < n)
    {
        const std::size_t e = text.find(delimiter, p);
        if (e == std::string_view::npos)
        {
            fields.emplace_back(text.substr(p));
            break;
        }
        fields.emplace_back(text.substr(p, e - p));
        p = e + 1;
    }
    // The loop ends right after a final delimiter without adding the empty field behind it, so it
    // is added here on request.
    if (keepTrailingEmpty && text.back() == delimiter)
        fields.emplace_back();
}

// Empty items keep their place: "a", "" and "b" joined with "," give "a,,b", where JoinNonEmpty
// gives "a,b".
std::string Join(const std::vector<std::string>& items, const std::string& separator)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        if (i > 0)
            out += separator;
        out += items[i];
    }
    return out;
}

std::string JoinNonEmpty(const std::vector<std::string>& items, const std::string& separator)
{
    std::string out;
    // A flag rather than the index decides on the separator, because leading items may be skipped.
    bool first = true;
    for (const auto& item : items)
    {
        if (item.empty())
            continue;
        if (!first)
            out += separator;
        out += item;
        first = false;
    }
    return out;
}
} // namespace Library::Utils
