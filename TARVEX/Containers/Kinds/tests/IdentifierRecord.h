#pragma once
// A security's identifier record for the dictionary tests: its code, texts and integers by kind.

#include "Containers/SecurityIdentifiers.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dictionary_test
{
inline TS::CSecurityIdentifiers Record(std::string code, std::vector<std::pair<uint8_t, std::string>> texts,
                                       std::vector<std::pair<uint8_t, uint32_t>> integers = {})
{
    TS::CSecurityIdentifiers record;
    record.code = std::move(code);
    for (const auto& [kind, text] : texts)
        record.SetText(kind, text);
    for (const auto& [kind, value] : integers)
        record.SetInteger(kind, value);
    return record;
}
} // namespace dictionary_test
