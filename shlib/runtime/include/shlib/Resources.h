#pragma once
// The resources a deliverable carries, as compiled-in tables: message tables (ids from 0xC00003E8,
// each text ending in CR LF as a message compiler leaves it), string tables (small ids), dialog
// templates and the languages of its version resource. Texts are Windows-1251 bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "shlib/Language.h"

namespace shlib
{
struct TextEntry
{
    uint32_t id;
    const char* text;
};

// All texts of one table in one resource language (for example LANGID_RUSSIAN).
struct TextTable
{
    uint16_t language;
    std::span<const TextEntry> texts;
};

// A dialog template: found by name (names compare without case) or by numeric id, in one language.
// The body is the deliverable's own description of the dialog; the helpers hand it to the host as is.
struct DialogTemplate
{
    const char* name; // null for a template with a numeric id
    uint16_t id;
    uint16_t language;
    const void* body;
};

// The tables of one kind of a deliverable that ships in English and Russian, English first.
struct EnglishAndRussianTables
{
    std::array<TextTable, 2> tables;

    constexpr EnglishAndRussianTables(std::span<const TextEntry> english, std::span<const TextEntry> russian)
        : tables{{{LANGID_ENGLISH, english}, {LANGID_RUSSIAN, russian}}}
    {
    }
};

// The version resource languages of a deliverable that ships in English and Russian.
inline constexpr uint16_t ENGLISH_AND_RUSSIAN[] = {LANGID_ENGLISH, LANGID_RUSSIAN};

struct ModuleResources
{
    const char* moduleName = "";
    std::span<const TextTable> messageTables;
    std::span<const TextTable> stringTables;
    std::span<const DialogTemplate> dialogs;
    // Languages in which the module's version resource exists: the languages it supports.
    std::span<const uint16_t> versionLanguages;
};
} // namespace shlib
