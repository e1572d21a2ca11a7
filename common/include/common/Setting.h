#pragma once
// One setting as a module's table of settings lists it: its section, its key, its default as the file
// would hold it and, for a whole number, the range it may take. Each module of the program keeps one
// table of these for the settings it reads; the readers of the settings layer take them.

#include "common/RangedValue.h"

#include <cstdint>

namespace common
{
// What a whole number of 32 bits may be written as, signed or not.
inline constexpr Range WordRange{INT32_MIN, UINT32_MAX};

// A key of sections named at run time (a portal's section, a log's section).
struct SettingKey
{
    const char* key;
    const char* defaultText; // as the file would hold it
    Range range = WordRange;
};

// A key of one section.
struct Setting
{
    const char* section;
    const char* key;
    const char* defaultText; // as the file would hold it
    Range range = WordRange;

    constexpr SettingKey Key() const { return {key, defaultText, range}; }
};

// The default text read as a whole number: an optional '-', then decimal digits up to the first other
// character.
constexpr int64_t DefaultNumber(const char* text)
{
    const bool negative = *text == '-';
    if (negative)
        ++text;
    int64_t number = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        number = number * 10 + (*text - '0');
    return negative ? -number : number;
}
constexpr int64_t DefaultNumber(const SettingKey& key)
{
    return DefaultNumber(key.defaultText);
}
constexpr int64_t DefaultNumber(const Setting& setting)
{
    return DefaultNumber(setting.defaultText);
}
} // namespace common
