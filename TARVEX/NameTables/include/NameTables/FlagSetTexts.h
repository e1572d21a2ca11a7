#pragma once
// Texts of flag words: the names of the set flags, in table order, joined by '|'. Each table is built
// once on first use from the rows of FlagSetTexts.def and is constant afterwards.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace TS
{
// One flag and its short name.
template <class T> struct FlagName
{
    T value;
    std::string name;
};

// Flags of one width (16, 32 or 64 bits) in the order their names appear in a text.
template <class T> using FlagNameTable = std::vector<FlagName<T>>;

// Appends (value, a copy of the name) at the end of the table; answers the table so additions chain.
template <class T>
FlagNameTable<T>& AddFlagName(FlagNameTable<T>& table, std::type_identity_t<T> value, const std::string& name)
{
    table.push_back(FlagName<T>{value, name});
    return table;
}

// The names of the entries all of whose bits are set in the value, in table order, joined by '|'.
// Bits no entry names are ignored.
template <class T> std::string FlagsText(std::type_identity_t<T> value, const FlagNameTable<T>& table)
{
    std::string text;
    for (const FlagName<T>& entry : table)
    {
        if ((entry.value & value) != entry.value)
            continue;
        if (!text.empty())
            text += '|';
        text += entry.name;
    }
    return text;
}

// The tables (OrderExtFlagNames(), FirmFlagNames(), ...) and their render functions
// (OrderExtFlagsText(uint32_t), FirmFlagsText(uint32_t), TrdAccFlagsText(uint16_t), ...).
#define FLAG_TABLE(render, accessor, type)                                                                   \
    const FlagNameTable<type>& accessor();                                                                   \
    std::string render(type value);
#define FLAG_NAME(value, name)
#define FLAG_END()
#include "NameTables/FlagSetTexts.def"
} // namespace TS
