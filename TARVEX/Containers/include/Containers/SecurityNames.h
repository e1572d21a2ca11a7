#pragma once
// The one rule by which a security's names per language become the names of a description record:
// Russian (25) and English (9), with the English names transliterated from the Russian ones when the
// security has none of its own.

#include "foundation/Utils/MultiLangString.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace TS
{
// A security's names: language -> (short name, full name); language 0 means names given without one.
using SecurityNameTable = std::map<Library::Lang, std::pair<std::string, std::string>>;

// Receives (language id, short name, full name) for each names entry to store.
using SecurityNameSink = std::function<void(uint16_t, const std::string&, const std::string&)>;

// Language 0 present: (25, its names) and (9, their transliteration), nothing else. Otherwise (25, its
// names) when present, then (9, its names) when present, else (9, the transliterated Russian names) when
// both transliterations are non-empty.
void EmitSecurityNames(const SecurityNameTable& names, const SecurityNameSink& store);

// The same rule for a description record and its store operation (a push_<record>_name function).
template <typename Description, typename Result>
void EmitSecurityNames(const SecurityNameTable& names,
                       Result (*store)(Description*, uint16_t, const char*, const char*),
                       Description* description)
{
    EmitSecurityNames(names, [&](uint16_t lang, const std::string& shortName, const std::string& fullName)
                      { store(description, lang, shortName.c_str(), fullName.c_str()); });
}
} // namespace TS
