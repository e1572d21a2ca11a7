#include "foundation/Utils/StringUtils.h"

#include "foundation/Utils/CodePage.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace Library::Utils
{
namespace
{
// Latin spelling of the Windows-1251 Cyrillic letters: а-я (0xE0-0xFF), А-Я (0xC0-0xDF), ё (0xB8), Ё (0xA8).
constexpr const char* LowerLatin[32] = {"a", "b",  "v",  "g",   "d", "e", "zh", "z", "i",  "iy", "k",
                                        "l", "m",  "n",  "o",   "p", "r", "s",  "t", "u",  "f",  "x",
                                        "c", "ch", "sh", "sch", "",  "y", "",   "e", "yu", "ya"};
constexpr const char* UpperLatin[32] = {"A", "B",  "V",  "G",   "D", "E", "ZH", "Z", "I",  "IY", "K",
                                        "L", "M",  "N",  "O",   "P", "R", "S",  "T", "U",  "F",  "X",
                                        "C", "CH", "SH", "SCH", "",  "Y", "",   "E", "YU", "YA"};

constexpr const char* LatinOf(unsigned char b) noexcept
{
    if (b >= 0xE0)
        return LowerLatin[b - 0xE0];
    if (b >= 0xC0)
        return UpperLatin[b - 0xC0];
    if (b == 0xB8)
        return "yo";
    if (b == 0xA8)
        return "YO";
    return nullptr;
}

// The spelling of a byte: its Latin letters (up to three, then zeros) and their count; a byte that is no
// Cyrillic letter spells itself. Four bytes, so that a spelling is copied in one store.
struct Spelling
{
    char text[3];
    uint8_t length;
};
static_assert(sizeof(Spelling) == 4);

constexpr std::array<Spelling, 256> Spellings = []
{
    std::array<Spelling, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b)
    {
        Spelling& spelling = table[b];
        const char* latin = LatinOf(static_cast<unsigned char>(b));
        if (latin == nullptr)
        {
            spelling.text[0] = static_cast<char>(b);
            spelling.length = 1;
            continue;
        }
        for (; latin[spelling.length] != '\0'; ++spelling.length)
            spelling.text[spelling.length] = latin[spelling.length];
    }
    return table;
}();

// The C runtime's case mapping in its default locale: ASCII letters only.
char AsciiLower(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char AsciiUpper(char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// ctype facet of Windows-1251: classification and case of Latin and Cyrillic letters.
class Cp1251Ctype final : public std::ctype<char>
{
public:
    Cp1251Ctype() : std::ctype<char>(Table(), false, 0) {}

protected:
    char do_toupper(char c) const override { return Cp1251ToUpper(c); }
    const char* do_toupper(char* lo, const char* hi) const override
    {
        for (; lo < hi; ++lo)
            *lo = Cp1251ToUpper(*lo);
        return hi;
    }
    char do_tolower(char c) const override { return Cp1251ToLower(c); }
    const char* do_tolower(char* lo, const char* hi) const override
    {
        for (; lo < hi; ++lo)
            *lo = Cp1251ToLower(*lo);
        return hi;
    }

private:
    static const mask* Table()
    {
        static const std::array<mask, table_size> table = []
        {
            std::array<mask, table_size> t{};
            const mask* classic = classic_table();
            for (std::size_t b = 0; b < 0x80; ++b)
                t[b] = classic[b];
            // graph is alpha, digit or punct in this library, so it needs no bit of its own.
            for (std::size_t b = 0x80; b < table_size; ++b)
            {
                const char c = static_cast<char>(b);
                if (Cp1251ToUpper(c) != c)
                    t[b] = static_cast<mask>(alpha | lower | print);
                else if (Cp1251ToLower(c) != c)
                    t[b] = static_cast<mask>(alpha | upper | print);
                else if (b == 0x98)
                    t[b] = cntrl;
                else if (b == 0xA0)
                    t[b] = static_cast<mask>(space | print);
                else
                    t[b] = static_cast<mask>(print | punct);
            }
            return t;
        }();
        return table.data();
    }
};
} // namespace

namespace
{
// The index of the first byte of the text from 0x80 on (its size when there is none), eight bytes at a
// time: most names are plain ASCII, which every spelling leaves as it is.
std::size_t FirstNonAscii(const std::string& text)
{
    constexpr uint64_t HighBits = 0x8080808080808080u;
    std::size_t i = 0;
    for (uint64_t word; i + sizeof word <= text.size(); i += sizeof word)
    {
        std::memcpy(&word, text.data() + i, sizeof word);
        if ((word & HighBits) != 0)
            break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    return i;
}
} // namespace

// True when no byte of the text is from 0x80 on: by words, the last one (or, below eight bytes, the last
// four) over bytes already looked at, so that the short names most securities have take a load or two.
bool IsPlainAscii(std::string_view text)
{
    constexpr uint64_t HighBits = 0x8080808080808080u;
    const char* const bytes = text.data();
    const std::size_t size = text.size();
    if (size >= 8)
    {
        uint64_t word;
        for (std::size_t i = 0; i + 8 < size; i += 8)
        {
            std::memcpy(&word, bytes + i, sizeof word);
            if ((word & HighBits) != 0)
                return false;
        }
        std::memcpy(&word, bytes + size - 8, sizeof word);
        return (word & HighBits) == 0;
    }
    if (size >= 4)
    {
        uint32_t first;
        uint32_t last;
        std::memcpy(&first, bytes, sizeof first);
        std::memcpy(&last, bytes + size - 4, sizeof last);
        return ((first | last) & static_cast<uint32_t>(HighBits)) == 0;
    }
    for (std::size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    return true;
}

std::string Transliterate(const std::string& text)
{
    if (IsPlainAscii(text))
        return text;
    const std::size_t ascii = FirstNonAscii(text);
    // The length first, so that the text is written in place: the ASCII start as it is, then each
    // spelling in one four-byte store (the room past the end takes the last store's spare bytes).
    std::size_t length = ascii;
    for (std::size_t i = ascii; i < text.size(); ++i)
        length += Spellings[static_cast<unsigned char>(text[i])].length;
    std::string out(length + sizeof(Spelling), '\0');
    std::memcpy(out.data(), text.data(), ascii);
    char* at = out.data() + ascii;
    for (std::size_t i = ascii; i < text.size(); ++i)
    {
        const Spelling& spelling = Spellings[static_cast<unsigned char>(text[i])];
        std::memcpy(at, &spelling, sizeof spelling);
        at += spelling.length;
    }
    out.resize(length);
    return out;
}

char* SystemErrorText(uint32_t code, char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0)
        return buffer;
    buffer[0] = '\0';
    // The system's description of the code; null for a code it does not know.
    const char* system =
        code <= static_cast<uint32_t>(INT_MAX) ? strerrordesc_np(static_cast<int>(code)) : nullptr;
    if (system == nullptr || *system == '\0')
        return buffer;
    std::size_t len = std::strlen(system);
    // Room for " (0x", eight hexadecimal digits, ")" and the terminating zero.
    if (size < len + 14)
        return buffer;
    while (len > 0 && (system[len - 1] == '\n' || system[len - 1] == '\r'))
        --len;
    // A message that ends in a full stop loses it.
    if (len > 0 && system[len - 1] == '.')
        --len;
    std::snprintf(buffer, size, "%.*s (0x%x)", static_cast<int>(len), system, static_cast<unsigned>(code));
    return buffer;
}

std::string LastErrorText()
{
    const int code = errno;
    char buffer[1024];
    SystemErrorText(static_cast<uint32_t>(code), buffer, sizeof buffer - 1);
    return buffer;
}

std::string XmlEscape(const std::string& text)
{
    std::string out = text;
    ReplaceAll(out, "&", "&amp;");
    ReplaceAll(out, "\"", "&quot;");
    ReplaceAll(out, "'", "&apos;");
    ReplaceAll(out, "<", "&lt;");
    ReplaceAll(out, ">", "&gt;");
    return out;
}

std::string XmlUnescape(const std::string& text)
{
    std::string out = text;
    out.resize(XmlUnescapeInPlace(out.data(), out.size()));
    return out;
}

namespace
{
// The length of the well-formed character reference ("&#65;", "&#x41;") at the text's front and the
// code of its character into `code`; 0 when the front is no such reference.
std::size_t ReferenceAt(std::string_view text, uint32_t& code)
{
    if (text.size() < 4 || text[0] != '&' || text[1] != '#')
        return 0;
    const bool hex = text[2] == 'x';
    const std::size_t first = hex ? 3 : 2;
    const std::size_t semicolon = text.find(';', first);
    if (semicolon == std::string_view::npos || semicolon == first || semicolon > first + (hex ? 6 : 7))
        return 0;
    code = 0;
    const auto [end, error] =
        std::from_chars(text.data() + first, text.data() + semicolon, code, hex ? 16 : 10);
    if (error != std::errc() || end != text.data() + semicolon || code == 0 || code > 0x10FFFF)
        return 0;
    return semicolon + 1;
}

// The Windows-1251 byte of the character into `out`; false (out untouched) when the code page lacks it.
bool InCodePage(uint32_t code, char& out)
{
    if (code > 0xFFFF)
        return false;
    const char byte = UnicodeToCp1251(static_cast<char16_t>(code));
    if (byte == '?' && code != '?')
        return false;
    out = byte;
    return true;
}

// The length of the character reference at the text's front, its character in Windows-1251 into `out`;
// 0 when the front is no reference or its character is not in the code page (it then stays as it is).
std::size_t CharacterReference(std::string_view text, char& out)
{
    uint32_t code = 0;
    const std::size_t length = ReferenceAt(text, code);
    return length != 0 && InCodePage(code, out) ? length : 0;
}
} // namespace

bool HoldsForeignCharacterReference(std::string_view text)
{
    for (std::size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 1))
    {
        uint32_t code = 0;
        char byte = 0;
        if (ReferenceAt(text.substr(at), code) != 0 && !InCodePage(code, byte))
            return true;
    }
    return false;
}

std::size_t XmlUnescapeInPlace(char* text, std::size_t size)
{
    // One pass from the left: a decoded character is punctuation, so it never starts or completes
    // another entity, and the text never grows.
    static constexpr struct
    {
        std::string_view entity;
        char character;
    } entities[] = {{"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < size)
    {
        char c = text[i];
        std::size_t step = 1;
        if (c == '&')
        {
            const std::string_view rest(text + i, size - i);
            if (const std::size_t length = CharacterReference(rest, c); length != 0)
            {
                text[written++] = c;
                i += length;
                continue;
            }
            for (const auto& e : entities)
            {
                if (rest.starts_with(e.entity))
                {
                    c = e.character;
                    step = e.entity.size();
                    break;
                }
            }
        }
        text[written++] = c;
        i += step;
    }
    return written;
}

std::string ToLower(const std::string& text)
{
    std::string out(text.c_str()); // ends at the first zero byte
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

std::string ToUpper(const std::string& text)
{
    std::string out(text.c_str()); // ends at the first zero byte
    for (char& c : out)
        c = AsciiUpper(c);
    return out;
}

std::string ToUpper(const std::string& text, const std::locale& locale)
{
    std::string out = text;
    if (!out.empty())
        std::use_facet<std::ctype<char>>(locale).toupper(out.data(), out.data() + out.size());
    return out;
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    const char* p = a.c_str();
    const char* q = b.c_str();
    for (;; ++p, ++q)
    {
        const char x = AsciiLower(*p);
        if (x != AsciiLower(*q))
            return false;
        if (x == '\0')
            return true;
    }
}

bool StartsWith(const std::string& text, const std::string& prefix, bool caseSensitive)
{
    const std::size_t n = prefix.size();
    if (n > text.size())
        return false;
    if (caseSensitive)
        return text.compare(0, n, prefix) == 0;
    // Bounded case-insensitive comparison of C strings: it ends early where both reach a zero byte.
    for (std::size_t k = 0; k < n; ++k)
    {
        const char x = AsciiLower(text[k]);
        if (x != AsciiLower(prefix[k]))
            return false;
        if (x == '\0')
            return true;
    }
    return true;
}

std::string Trim(std::string text, char c)
{
    const std::size_t first = text.find_first_not_of(c);
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(c);
    return text.substr(first, last - first + 1);
}

std::string Trim(std::string text, const std::string& chars)
{
    const std::size_t first = text.find_first_not_of(chars);
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

std::string TrimLeft(std::string text, char c)
{
    const std::size_t first = text.find_first_not_of(c);
    if (first == std::string::npos)
        return std::string();
    text.erase(0, first);
    return text;
}

std::string TrimRight(std::string text, char c)
{
    const std::size_t last = text.find_last_not_of(c);
    if (last == std::string::npos)
        return std::string();
    text.erase(last + 1);
    return text;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return; // nothing to find; searching for it would never end
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos)
    {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

void ReplaceFirst(std::string& text, const std::string& what, const std::string& with, bool caseSensitive)
{
    const std::size_t m = what.size();
    if (m == 0 || m > text.size())
        return;
    std::size_t found = std::string::npos;
    if (caseSensitive)
        found = text.find(what);
    else
    {
        for (std::size_t i = 0; i + m <= text.size() && found == std::string::npos; ++i)
        {
            std::size_t k = 0;
            while (k < m && AsciiLower(text[i + k]) == AsciiLower(what[k]))
                ++k;
            if (k == m)
                found = i;
        }
    }
    if (found != std::string::npos)
        text.replace(found, m, with);
}

const std::string& EmptyString()
{
    static const std::string empty;
    return empty;
}

const std::locale& RussianLocale()
{
    static const std::locale locale(std::locale::classic(), new Cp1251Ctype);
    return locale;
}

const std::string& MaskedValue()
{
    static const std::string masked = "***";
    return masked;
}
} // namespace Library::Utils
