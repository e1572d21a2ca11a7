#pragma once
// Small text operations on Windows-1251 byte strings: transliteration, system error texts, XML
// entities, case, comparison, trimming, replacement and shared constants.

#include "foundation/Utils/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <locale>
#include <string>
#include <string_view>

namespace Library::Utils
{
// Latin spelling of Cyrillic letters (Щ -> SCH, ё -> yo, ъ and ь vanish); other bytes unchanged.
std::string Transliterate(const std::string& text);
// True when no byte of the text is from 0x80 on: a text that every spelling leaves as it is.
bool IsPlainAscii(std::string_view text);

// "<system text> (0x<code>)" without the text's trailing line break and full stop, written into the
// buffer (bounded by size). An empty C string when the system has no text for the code or the
// buffer is smaller than the text length plus 14. Returns the buffer.
char* SystemErrorText(uint32_t code, char* buffer, std::size_t size);
// SystemErrorText of the calling thread's last system error (errno), at most 1023 characters.
std::string LastErrorText();

// XML entities: & " ' < > (ampersand first on escape, last on unescape). Unescaping also decodes the
// character references ("&#65;", "&#x41;") of characters that Windows-1251 has; others stay as written.
std::string XmlEscape(const std::string& text);
std::string XmlUnescape(const std::string& text);
// The same decoding over the text itself; answers the new size.
std::size_t XmlUnescapeInPlace(char* text, std::size_t size);
// True when the text holds a well-formed character reference ("&#x4E2D;") of a character that
// Windows-1251 lacks, which unescaping leaves as written.
bool HoldsForeignCharacterReference(std::string_view text);

// ASCII case mapping of each byte up to the first zero byte of the text.
std::string ToLower(const std::string& text);
std::string ToUpper(const std::string& text);
// Upper-case mapping of every byte through the locale's ctype facet; with RussianLocale() the
// Windows-1251 Cyrillic letters fold too.
std::string ToUpper(const std::string& text, const std::locale& locale);
// ASCII case-insensitive equality of the two texts as C strings.
bool EqualsNoCase(const std::string& a, const std::string& b);
// True when text begins with prefix: exact bytes, or ASCII case-insensitive when caseSensitive is false.
bool StartsWith(const std::string& text, const std::string& prefix, bool caseSensitive);

// Trimmed copies; a text made only of the trimmed characters becomes empty.
std::string Trim(std::string text, char c);
std::string Trim(std::string text, const std::string& chars);
std::string TrimLeft(std::string text, char c);
std::string TrimRight(std::string text, char c);

// Replaces every occurrence of `from`, left to right, never searching inserted text again.
// An empty `from` changes nothing.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to);
// Replaces the first occurrence only (ASCII case-insensitive match when caseSensitive is false).
// Nothing happens when there is none or `what` is empty.
void ReplaceFirst(std::string& text, const std::string& what, const std::string& with, bool caseSensitive);

// One shared empty text, answered wherever a missing text must be returned by reference.
const std::string& EmptyString();
// Locale for Cyrillic case folding: the classic locale with a Windows-1251 ctype facet (no named
// system locale is needed).
const std::locale& RussianLocale();
// "***", shown in logs in place of a hidden value.
const std::string& MaskedValue();
} // namespace Library::Utils
