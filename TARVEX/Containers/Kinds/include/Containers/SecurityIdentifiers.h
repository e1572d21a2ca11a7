#pragma once
// One security's external identifiers by kind (1 ISIN, 5 SEDOL, 6 registration number, 11 face unit,
// among others), as the dictionaries collect them from the securities.

#include <cstdint>
#include <map>
#include <string>

namespace TS
{
class CSecurityIdentifiers
{
public:
    // The security's code within its class.
    std::string code;
    std::map<uint8_t, uint32_t> integers;
    std::map<uint8_t, std::string> texts;

    // Inserts or overwrites the kind's text; kind 0 is ignored.
    void SetText(uint8_t kind, const std::string& text)
    {
        if (kind != 0)
            texts[kind] = text;
    }
    // Inserts or overwrites the kind's number; kind 0 is ignored.
    void SetInteger(uint8_t kind, uint32_t value)
    {
        if (kind != 0)
            integers[kind] = value;
    }
};
} // namespace TS
