#pragma once

// Line rules shared by the ini reader and writers: the server runtime's dialect of common/IniLine.h,
// with names lowercased the way the runtime always compared them.

#include "common/IniLine.h"

#include <cctype>
#include <string>
#include <string_view>

namespace libv::IniText
{
// The line (without its line feed) as the runtime reads it: ';' and '#' comments, a header closed at its
// first ']', " \t\r" trimmed, "name=value" entries only.
inline common::IniLine::Line Read(std::string_view line)
{
    return common::IniLine::Classify<common::IniLine::ServerRuntime>(line);
}

// Lowercased with the C library's tolower, character by character.
inline std::string Lowered(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}
} // namespace libv::IniText
