#pragma once
// Conversions between Windows-1251 (the code page of every text inside the gateway), UTF-16 and
// UTF-8. Self-contained tables: no locale and no iconv is involved.

#include <string>
#include <string_view>

namespace Library::Utils
{
// UTF-16 code unit of a Windows-1251 byte. Every byte maps (0x98, unassigned in the code page,
// maps to U+0098 as Windows does).
char16_t Cp1251ToUnicode(char byte) noexcept;
// Windows-1251 byte of a UTF-16 unit, or '?' when the code page has no such character.
char UnicodeToCp1251(char16_t unit) noexcept;

// Case folding of one Windows-1251 byte: Latin and Cyrillic letters (Ё/ё, the Serbian, Macedonian,
// Ukrainian and Belarusian letters included); every other byte is returned unchanged.
char Cp1251ToUpper(char byte) noexcept;
char Cp1251ToLower(char byte) noexcept;

// Windows-1251 to UTF-16, one unit per byte; never fails.
std::u16string Cp1251ToUtf16(std::string_view text);
// UTF-16 to Windows-1251; characters the code page lacks (a surrogate pair counts as one) become '?'.
std::string Utf16ToCp1251(std::u16string_view text);

// Strict UTF-8 decoder: overlong forms, encoded surrogates, code points above U+10FFFF, stray or
// missing continuation bytes throw std::range_error("bad conversion"). Characters beyond the
// Basic Multilingual Plane become surrogate pairs. No byte-order mark handling.
std::u16string Utf8ToUtf16(std::string_view text);
// The same decoder, converting UTF-8 to Windows-1251 over the text itself (a character beyond the Basic
// Multilingual Plane or missing from the code page becomes '?'); answers the new size.
std::size_t Utf8ToCp1251InPlace(char* text, std::size_t size);
// UTF-8 encoder; an unpaired surrogate throws std::range_error("bad conversion").
std::string Utf16ToUtf8(std::u16string_view text);

// One text in two forms that always describe the same characters: Windows-1251 and UTF-16.
// Every failed conversion gives an empty value, never a half-filled one.
class CMBString
{
public:
    CMBString() = default;

    // Keeps the Windows-1251 text and derives the UTF-16 form.
    static CMBString FromStdString(const std::string& text);
    // Decodes UTF-8 (invalid input throws std::range_error "bad conversion" to the caller), then
    // derives the Windows-1251 form.
    static CMBString FromUtfString(const std::string& utf8);

    const std::string& MultiByte() const noexcept { return m_multiByte; }
    const std::u16string& Wide() const noexcept { return m_wide; }
    bool Empty() const noexcept { return m_multiByte.empty() && m_wide.empty(); }

private:
    CMBString(std::string multiByte, std::u16string wide);

    std::string m_multiByte;
    std::u16string m_wide;
};

// UTF-8 of the wide form; an unencodable unit throws std::range_error("bad conversion").
std::string WideToUtf8(const CMBString& text);

// UTF-8 to Windows-1251 (the multi-byte form of CMBString::FromUtfString); throws as it does.
std::string Utf8ToCp1251(const std::string& utf8);
// Windows-1251 text together with its UTF-16 form (CMBString::FromStdString); WideToUtf8 of the
// result gives the UTF-8 bytes.
CMBString Cp1251ToUtf8(const std::string& text);
} // namespace Library::Utils
