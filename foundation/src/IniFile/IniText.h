#pragma once
// Text rules of ini lines shared by the ini reader and the in-place updater: blanks, trimming, names.
// The line rules themselves are the gateway's dialects of common/IniLine.h.

#include "common/IniLine.h"
#include "foundation/Utils/CodePage.h"

#include <cstddef>
#include <string_view>

namespace Library::Ini::Detail
{
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// True for the blanks trimmed around names and values (a line feed ends a line and is not one).
inline bool IsBlank(char c) noexcept
{
    return common::IniLine::In(common::IniLine::Gateway.blanks, c);
}

// `s` without its leading and trailing blanks.
inline std::string_view Trim(std::string_view s) noexcept
{
    return common::IniLine::Trim(s, common::IniLine::Gateway.blanks);
}

// True when two section or key names are the same as Windows compares them: without regard to the
// case of Latin and Cyrillic letters of code page 1251.
inline bool SameName(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Utils::Cp1251ToUpper(a[i]) != Utils::Cp1251ToUpper(b[i]))
            return false;
    return true;
}
} // namespace Library::Ini::Detail
