/*
 * Converts text between Windows-1251, UTF-16 and UTF-8 and changes the case of Windows-1251 bytes.
 * UTF-8 is decoded strictly to code points, and these are mapped to single bytes by range
 * arithmetic and tables built at compile time. Characters without a Windows-1251 form become '?',
 * whereas malformed UTF-8, or an unpaired surrogate on the way to UTF-8, raises std::range_error.
 * CMBString holds the narrow and wide forms of one text side by side, and its factories log
 * failures after decoding and answer an empty object.
 */
#include "foundation/Utils/CodePage.h"

#include "common/Cp1251Table.h"

#include "foundation/Syslog/SyslogData.h"
#include "foundation/Thread/ReportAssertion.h"
#include "foundation/Utils/LastError.h"

#include <algorithm>
#include <array>
#include <climits>
#include <exception>
#include <stdexcept>
#include <utility>

namespace Library::Utils
{
namespace
{
// UTF-16 units of the Windows-1251 bytes 0x80-0xBF: the code page's one table up to its letters.
constexpr std::size_t HighCount = common::Cp1251FirstLetter - 0x80;

struct ReverseEntry
{
    char16_t unit;
    unsigned char byte;
};

// The table up to the letters sorted by unit, for the reverse look-up.
constexpr std::array<ReverseEntry, HighCount> MakeReverse()
{
    std::array<ReverseEntry, HighCount> r{};
    for (std::size_t i = 0; i < HighCount; ++i)
        r[i] = {common::Cp1251High[i], static_cast<unsigned char>(0x80 + i)};
    // The binary search in UnicodeToCp1251 depends on this ascending order by unit.
    std::sort(r.begin(), r.end(),
              [](const ReverseEntry& a, const ReverseEntry& b) { return a.unit < b.unit; });
    return r;
}
constexpr std::array<ReverseEntry, HighCount> ReverseTable = MakeReverse();

// Upper-case / lower-case pairs among 0x80-0xBF.
constexpr std::pair<unsigned char, unsigned char> HighCasePairs[] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
    {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
    {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
};

struct CaseTables
{
    std::array<unsigned char, 256> upper{};
    std::array<unsigned char, 256> lower{};
};

constexpr CaseTables MakeCaseTables()
{
    CaseTables t{};
    // Each byte starts as its own upper and lower case, so digits, punctuation and caseless
    // symbols pass through unchanged.
    for (int b = 0; b < 256; ++b)
    {
        t.upper[b] = static_cast<unsigned char>(b);
        t.lower[b] = static_cast<unsigned char>(b);
    }
    for (int b = 'a'; b <= 'z'; ++b)
    {
        t.upper[b] = static_cast<unsigned char>(b - 'a' + 'A');
        t.lower[b - 'a' + 'A'] = static_cast<unsigned char>(b);
    }
    // The lower-case letters 0xE0-0xFF lie exactly 0x20 above their capitals at 0xC0-0xDF.
    for (int b = 0xE0; b <= 0xFF; ++b)
    {
        t.upper[b] = static_cast<unsigned char>(b - 0x20);
        t.lower[b - 0x20] = static_cast<unsigned char>(b);
    }
    // Pairs in this range have no common distance, for example 0x81 with 0x83 but 0xA3 with 0xBC,
    // so they are listed one by one.
    for (const auto& [up, low] : HighCasePairs)
    {
        t.upper[low] = up;
        t.lower[up] = low;
    }
    return t;
}
constexpr CaseTables Cases = MakeCaseTables();

// The noreturn mark tells the compiler that control stops here, so DecodeUtf8 does not appear to
// go on with len, cp and min unset.
[[noreturn]] void BadConversion()
{
    throw std::range_error("bad conversion");
}

bool IsHighSurrogate(char16_t u) noexcept
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLowSurrogate(char16_t u) noexcept
{
    return u >= 0xDC00 && u <= 0xDFFF;
}
} // namespace

char16_t Cp1251ToUnicode(char byte) noexcept
{
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80)
        return b;
    // The letters are contiguous in both sets: 0xC0 gives U+0410 and 0xFF gives U+044F.
    if (b >= 0xC0)
        return static_cast<char16_t>(0x0410 + (b - 0xC0));
    return common::Cp1251High[b - 0x80];
}

char UnicodeToCp1251(char16_t unit) noexcept
{
    if (unit < 0x80)
        return static_cast<char>(unit);
    if (unit >= 0x0410 && unit <= 0x044F)
        return static_cast<char>(0xC0 + (unit - 0x0410));
    const auto it = std::lower_bound(ReverseTable.begin(), ReverseTable.end(), unit,
                                     [](const ReverseEntry& e, char16_t u) { return e.unit < u; });
    // lower_bound finds the first unit not below the wanted one, so equality must still be
    // checked.
    if (it != ReverseTable.end() && it->unit == unit)
        return static_cast<char>(it->byte);
    return '?';
}

char Cp1251ToUpper(char byte) noexcept
{
    return static_cast<char>(Cases.upper[static_cast<unsigned char>(byte)]);
}

char Cp1251ToLower(char byte) noexcept
{
    return static_cast<char>(Cases.lower[static_cast<unsigned char>(byte)]);
}

std::u16string Cp1251ToUtf16(std::string_view text)
{
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = Cp1251ToUnicode(text[i]);
    return out;
}

std::string Utf16ToCp1251(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char16_t u = text[i];
        // A valid pair is consumed whole to give one '?' rather than two. An unpaired surrogate is
        // not an error here and goes through UnicodeToCp1251 like any other unit.
        if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
        {
            out.push_back('?'); // one character beyond the plane, no Windows-1251 form
            ++i;
            continue;
        }
        out.push_back(UnicodeToCp1251(u));
    }
    return out;
}

namespace
{
// Decodes the UTF-8 sequence at text[i] strictly and advances i past it.
char32_t DecodeUtf8(std::string_view text, std::size_t& i)
{
    const std::size_t n = text.size();
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80)
    {
        ++i;
        return b0;
    }
    std::size_t len;
    char32_t cp;
    // Smallest code point that needs this length; a lower decoded value means an overlong form,
    // such as E0 80 80 for 0.
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF)
    {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    }
    else if (b0 >= 0xE0 && b0 <= 0xEF)
    {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    }
    else if (b0 >= 0xF0 && b0 <= 0xF4)
    {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    }
    else
        BadConversion(); // continuation byte as lead, C0/C1 (always overlong) or F5-FF
    // Checked before the loop reads text[i + k]; the subtraction cannot wrap because i is below n.
    if (n - i < len)
        BadConversion(); // sequence cut by the end of the text
    for (std::size_t k = 1; k < len; ++k)
    {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            BadConversion();
        // Each continuation byte adds six bits: E2 82 AC starts at 2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        BadConversion(); // overlong, out of range or an encoded surrogate
    // Advanced only after the checks, so a throw leaves i at the start of the bad sequence.
    i += len;
    return cp;
}
} // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // An upper bound: one to three bytes give one unit and four bytes give two.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
    {
        char32_t cp = DecodeUtf8(text, i);
        if (cp < 0x10000)
            out.push_back(static_cast<char16_t>(cp));
        else
        {
            // The 20 bits left after subtracting are split in halves: U+1F600 leaves 0xF600,
            // giving 0xD83D and 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

std::size_t Utf8ToCp1251InPlace(char* text, std::size_t size)
{
    // The view shares the buffer being overwritten. If a bad sequence raises an error midway, the
    // characters before it have already been converted in place.
    const std::string_view source(text, size);
    std::size_t i = 0;
    std::size_t written = 0;
    while (i < size)
    {
        const char32_t cp = DecodeUtf8(source, i);
        // Bytes are written behind the ones still to be read: a character never takes fewer bytes in
        // UTF-8 than its one Windows-1251 byte.
        text[written++] = cp < 0x10000 ? UnicodeToCp1251(static_cast<char16_t>(cp)) : '?';
    }
    // The new length; no terminator is added after it.
    return written;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t cp = text[i];
        if (IsHighSurrogate(text[i]))
        {
            // Unlike in Utf16ToCp1251, an unpaired surrogate is refused, because UTF-8 has no form
            // for it.
            if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1]))
                BadConversion();
            // Reverses the split in Utf8ToUtf16: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        else if (IsLowSurrogate(text[i]))
            BadConversion();

        if (cp < 0x80)
            out.push_back(static_cast<char>(cp));
        else if (cp < 0x800)
        {
            // U+0416 becomes D0 96: the top five bits go in the lead byte, the low six in the
            // continuation.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        else if (cp < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

CMBString::CMBString(std::string multiByte, std::u16string wide)
    : m_multiByte(std::move(multiByte)), m_wide(std::move(wide))
{
}

CMBString CMBString::FromStdString(const std::string& text)
{
    // Empty text and text longer than INT_MAX both give an empty object, without a log entry.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return CMBString();
    try
    {
        std::u16string wide = Cp1251ToUtf16(text);
        if (wide.empty())
            return CMBString();
        return CMBString(text, std::move(wide));
    }
    catch (const std::exception& e)
    {
        try
        {
            LogErrorFormatted(63 /* ErrorFreeText */, "CMBString::FromStdString(%s) failed [LE=%s]", e.what(),
                              GetLastErrorText().c_str());
        }
        catch (...)
        {
            // The report itself failed (out of memory): nothing is left to report with.
        }
        return CMBString();
    }
}

CMBString CMBString::FromUtfString(const std::string& utf8)
{
    // Invalid UTF-8 raises std::range_error to the caller, by design.
    std::u16string wide = Utf8ToUtf16(utf8);
    try
    {
        if (wide.empty())
            return CMBString();
        // Lossy step: characters without a Windows-1251 form become '?' here, while the wide text
        // keeps them.
        std::string multiByte = Utf16ToCp1251(wide);
        if (multiByte.empty())
        {
            Library::Thread::ReportAssertion("WideStringConversionFailed", __FILE__, __LINE__);
            return CMBString();
        }
        return CMBString(std::move(multiByte), std::move(wide));
    }
    catch (const std::exception& e)
    {
        try
        {
            LogErrorFormatted(63 /* ErrorFreeText */, "CMBString::FromUtfString(%s) failed [LE=%s]", e.what(),
                              GetLastErrorText().c_str());
        }
        catch (...)
        {
            // The report itself failed (out of memory): nothing is left to report with.
        }
        return CMBString();
    }
}

// Works from the wide form, so characters lost from the narrow one survive.
std::string WideToUtf8(const CMBString& text)
{
    return Utf16ToUtf8(text.Wide());
}

// Malformed UTF-8 raises std::range_error; other standard exceptions in the conversion are logged
// and give the text of an empty CMBString.
std::string Utf8ToCp1251(const std::string& utf8)
{
    return CMBString::FromUtfString(utf8).MultiByte();
}

// Answers an object with both forms rather than UTF-8 bytes; passing the result to WideToUtf8
// yields those.
CMBString Cp1251ToUtf8(const std::string& text)
{
    return CMBString::FromStdString(text);
}
} // namespace Library::Utils
