#pragma once
// One line of an ini file as each of our ini dialects reads it: blank, comment, section header, entry or
// neither. The gateway's settings reader and updater, the client library's and the server runtime's
// ini readers and the shared libraries' private profiles read every line through Classify, each with its
// own dialect; they differ in blanks, comment marks, where a header closes, what a header without its
// ']' is, how loose an entry may be and whether a comment still answers for a key.
// Names and values come back as written (trimmed): each reader folds their case, takes off quotes and
// picks among duplicates by its own rule.
// The crypto library's configuration file and text key bases are no line dialect: an entry there runs on
// over lines (a key alone or an empty value takes the next line, continuations, groups, quotes and
// escapes), and its vParseCfg reads them by a grammar of its own, in character steps.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace common::IniLine
{
// A set of characters below 0x40 (blanks and comment marks are all among them), as a bit mask.
using CharSet = uint64_t;

consteval CharSet Chars(std::string_view chars)
{
    CharSet set = 0;
    for (const char c : chars)
    {
        if (static_cast<unsigned char>(c) >= 64)
            throw "a character set holds characters below 0x40 only";
        set |= CharSet{1} << static_cast<unsigned char>(c);
    }
    return set;
}

constexpr bool In(CharSet set, char c) noexcept
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 64 && ((set >> byte) & 1) != 0;
}

enum class Kind : uint8_t
{
    Blank,
    Comment,
    Header,     // "[name]", name between '[' and the closing ']' (or the line's end, see Dialect)
    OpenHeader, // '[' without a closing ']': ends the section before it and names none
    Entry,      // "name=value", or with loose entries any other line
    Other,      // none of these: a line the dialect passes over
};

struct Dialect
{
    CharSet blanks;        // trimmed around lines, names and values
    CharSet comments;      // a line that starts with one of these is a comment
    bool lastBracket;      // a header closes at its last ']' (else at its first)
    Kind unclosedHeader;   // what a '[' line without ']' is: OpenHeader, Entry, Other, or a Header named
                           // by the rest of the line
    bool looseEntries;     // a line without '=' is an entry of that name, and "=value" one without
    CharSet valueComments; // a value ends before the first of these
    bool commentEntries = false; // a comment keeps the name and value it would have as an entry, so that
                                 // a key written after the mark is still found when asked for by name
};

// The gateway's settings reader: every line that is neither comment nor header is an entry.
inline constexpr Dialect Gateway{Chars(" \t\r\v\f"), Chars(";"), true, Kind::Entry, true, 0};
// The gateway's in-place updater and syntax check: what is no header and no "name=value" is Other.
inline constexpr Dialect GatewayUpdater{Chars(" \t\r\v\f"), Chars(";"), true, Kind::Other, false, 0};
// The client library: '#' comments too, also after a value.
inline constexpr Dialect ClientLibrary{Chars(" \t\r"),   Chars(";#"), false,
                                       Kind::OpenHeader, false,       Chars(";#")};
// The server runtime: '#' comments too, values kept whole.
inline constexpr Dialect ServerRuntime{Chars(" \t\r"), Chars(";#"), false, Kind::OpenHeader, false, 0};
// The shared libraries' private profiles, read as Windows reads them: every blank of the C locale, a
// header without ']' named by the rest of its line, every other line an entry, and a ';' line left out
// of the lists but found by its name.
inline constexpr Dialect Profile{Chars(" \t\r\n\v\f"), Chars(";"), false, Kind::Header, true, 0, true};

constexpr std::string_view Trim(std::string_view s, CharSet blanks) noexcept
{
    while (!s.empty() && In(blanks, s.front()))
        s.remove_prefix(1);
    while (!s.empty() && In(blanks, s.back()))
        s.remove_suffix(1);
    return s;
}

struct Line
{
    Kind kind = Kind::Blank;
    std::string_view name;  // section name or key, trimmed (also of a comment with commentEntries)
    std::string_view value; // value of an entry with '=', trimmed
    bool hasValue = false;  // the entry has '='
};

// The line (without its line feed) as the dialect reads it; the views point into `text`. The dialect is
// a template argument, so that each reader gets the rules folded into its own code.
template <const Dialect& dialect> constexpr Line Classify(std::string_view text) noexcept
{
    Line line;
    const std::string_view t = Trim(text, dialect.blanks);
    if (t.empty())
        return line;
    const bool comment = In(dialect.comments, t.front());
    if (comment && !dialect.commentEntries)
    {
        line.kind = Kind::Comment;
        return line;
    }
    if (!comment && t.front() == '[')
    {
        const std::size_t close = dialect.lastBracket ? t.rfind(']') : t.find(']');
        if (close != std::string_view::npos && close > 0)
        {
            line.kind = Kind::Header;
            line.name = Trim(t.substr(1, close - 1), dialect.blanks);
            return line;
        }
        if (dialect.unclosedHeader == Kind::Header)
        {
            line.kind = Kind::Header;
            line.name = Trim(t.substr(1), dialect.blanks);
            return line;
        }
        if (dialect.unclosedHeader != Kind::Entry)
        {
            line.kind = dialect.unclosedHeader;
            return line;
        }
    }
    const std::size_t eq = t.find('=');
    if (!dialect.looseEntries && (eq == std::string_view::npos || eq == 0))
    {
        line.kind = comment ? Kind::Comment : Kind::Other;
        return line;
    }
    line.kind = comment ? Kind::Comment : Kind::Entry;
    if (eq == std::string_view::npos)
    {
        line.name = t;
        return line;
    }
    line.name = Trim(t.substr(0, eq), dialect.blanks);
    std::string_view value = t.substr(eq + 1);
    if (dialect.valueComments != 0)
        for (std::size_t i = 0; i < value.size(); ++i)
            if (In(dialect.valueComments, value[i]))
            {
                value = value.substr(0, i);
                break;
            }
    line.value = Trim(value, dialect.blanks);
    line.hasValue = true;
    return line;
}
} // namespace common::IniLine
