#pragma once

// Line rules shared by the ini reader and writers.

#include <cctype>
#include <string>

namespace libv::IniText
{
// The ini whitespace: space, tab and carriage return.
inline constexpr const char* Whitespace = " \t\r";

inline std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(Whitespace);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(Whitespace) - first + 1);
}

// Lowercased with the C library's tolower, character by character.
inline std::string Lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// True for a line (trimmed) that is empty or a comment.
inline bool IsBlankOrComment(const std::string& trimmed)
{
    return trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#';
}

// The name of a header line "[name]..." (trimmed, starting with '[' and holding ']'), lowercased and
// trimmed.
inline std::string HeaderName(const std::string& trimmed)
{
    const std::size_t close = trimmed.find(']');
    return Trimmed(Lowered(trimmed.substr(1, close - 1)));
}
} // namespace libv::IniText
