#pragma once

// Line rules shared by the ini reader and writers: the server runtime's dialect of common/IniLine.h,
// with names lowercased the way the runtime always compared them.

#include "common/IniLine.h"
#include "platform/FileHandle.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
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

// The whole settings file into `text`, as the reader and the writers take it: false when it cannot be
// opened (it reads as missing); when it opens but cannot be read (a folder, a failed read) `failedLine` is
// the number of the line the failure came at, else 0.
inline bool ReadText(const std::string& path, std::string& text, long& failedLine)
{
    failedLine = 0;
    text.clear();
    Platform::FileHandle file;
    const int error = file.Open(path, Platform::FileAccess::Read, Platform::FileCreation::MustExist);
    if (error == EISDIR)
    {
        failedLine = 1;
        return true;
    }
    if (error != 0)
        return false;
    if (file.ReadToEnd(text) != 0)
        failedLine = 1 + static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    return true;
}
} // namespace libv::IniText
