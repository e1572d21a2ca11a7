#pragma once
// Language identifiers: Windows primary and sub-language ids, the language triple every module keeps,
// and the locale record through which a caller sets a module's language.

#include <cstdint>

namespace shlib
{
inline constexpr uint16_t LANG_ENGLISH = 9;
inline constexpr uint16_t LANG_RUSSIAN = 25;
inline constexpr uint16_t SUBLANG_DEFAULT = 1;

// Resource languages: primary id in the low 10 bits, sub-language above them.
inline constexpr uint16_t LANGID_ENGLISH = 1033; // 9, 1
inline constexpr uint16_t LANGID_RUSSIAN = 1049; // 25, 1

// Resource language of a primary and a sub-language id; -1 when either is out of its range.
constexpr int32_t MakeLangId(uint16_t primary, uint16_t sub)
{
    if (primary > 0x3FF || sub > 0x3F)
        return -1;
    return static_cast<int32_t>((sub << 10) | primary);
}

// LanguageId, SubLanguageId, LanguageDialectId.
struct LanguageTriple
{
    uint16_t languageId = LANG_ENGLISH;
    uint16_t subLanguageId = SUBLANG_DEFAULT;
    uint16_t dialectId = SUBLANG_DEFAULT;

    friend bool operator==(const LanguageTriple&, const LanguageTriple&) = default;
};

inline constexpr LanguageTriple DEFAULT_LANGUAGE{};
} // namespace shlib

extern "C"
{
    // Sets a module's language; a record whose version is not 1 is refused.
    struct CryptoProviderLocale
    {
        int32_t Version;
        uint16_t LanguageId;
        uint16_t SubLanguageId;
        uint16_t LanguageDialectId;
    };
}
