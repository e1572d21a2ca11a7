#pragma once
// A table of value names built once: the name of a listed value, the shared "?" otherwise. Tables are
// function-local statics of the records that use them, so they are built on first use and kept.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include "NameTables/EnumerationTexts.h"

namespace TS
{

struct CValueName
{
    uint32_t value;
    const char* name;
};

class CValueNames
{
public:
    CValueNames(std::initializer_list<CValueName> names)
    {
        for (const CValueName& entry : names)
            m_names.emplace(entry.value, entry.name);
    }
    // The value's name, or the shared unknown-value text.
    const std::string& operator()(uint32_t value) const
    {
        const auto it = m_names.find(value);
        return it == m_names.end() ? UnknownValueName() : it->second;
    }

private:
    std::unordered_map<uint32_t, std::string> m_names;
};

} // namespace TS
