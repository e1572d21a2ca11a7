#pragma once
// The names of the log's numbered lists (levels, severities): each number's name and each name's number,
// the number of a name being its index in the list.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace SyslogNames
{
using ByName = std::map<std::string, uint32_t, std::less<>>;

// Each name of the list by its number.
inline std::map<uint32_t, std::string> NamesByNumber(std::span<const char* const> names)
{
    std::map<uint32_t, std::string> m;
    for (uint32_t i = 0; i < names.size(); ++i)
        m.emplace(i, names[i]);
    return m;
}

// Each number of the list by its name.
inline ByName NumbersByName(std::span<const char* const> names)
{
    ByName m;
    for (uint32_t i = 0; i < names.size(); ++i)
        m.emplace(names[i], i);
    return m;
}

// The number of `name`, or 0 for a name the list does not hold.
inline uint32_t NumberOf(const ByName& numbers, std::string_view name)
{
    const auto it = numbers.find(name);
    return it != numbers.end() ? it->second : 0;
}
} // namespace SyslogNames
