#pragma once
// The parameter description object behind sParDescEx, shared by its own functions and the class
// description that holds a list of them.

#include <cstdint>
#include <map>
#include <string>

#pragma GCC visibility push(hidden)

// The three texts of one language.
struct ParameterNames
{
    std::string short_name;
    std::string long_name;
    std::string enum_desc;
};

struct sParDescEx
{
    uint8_t par_id;
    uint16_t flags; // bit 0: the values are doubles
    uint16_t scale;
    std::string db_name;
    uint32_t par_info;
    uint32_t par_info_ex;
    std::map<uint16_t, ParameterNames> names; // by language id, ascending
};

namespace zel::recordapi
{
// The kind a parameter registers on the connection: 0 double (bit 0 of flags), 1 integer.
inline int32_t ParameterKind(uint16_t flags)
{
    return (flags & 1) != 0 ? 0 : 1;
}
} // namespace zel::recordapi

#pragma GCC visibility pop
