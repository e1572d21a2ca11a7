#pragma once
// Text helpers: bounded formatting into caller buffers, replacements, blank tests and trims, and the
// system's text for an error code.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace shlib
{
// Scratch limit of every formatted text.
inline constexpr size_t FORMAT_SCRATCH_LENGTH = 4095;

// Formats into a scratch text of at most 4095 characters and copies it into the buffer cut to size - 1,
// always terminated. Does nothing when the buffer is null, the size is 0 or the format null or empty.
// The error-text writer of every exported function of the libraries.
void FormatToBuffer(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void FormatToBufferV(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Copies a text cut to size - 1 and terminated; nothing for a null buffer or size 0 (null text: empty).
void CopyText(char* buffer, size_t size, const char* text);

// Replaces every occurrence of what by by, left to right, continuing after each replacement. The buffer
// version works in place within capacity (including the terminator) and changes nothing, returning
// false, when the result would not fit or what is empty.
bool ReplaceText(char* text, size_t capacity, const char* what, const char* by);
void ReplaceText(std::string& text, const std::string& what, const std::string& by);
// Replaces every occurrence of a character in a terminated text (the length is taken first, so NUL may
// be the replacement: "a|*.a||" becomes a filter list).
void ReplaceChar(char* text, char character, char by);

// Null or empty.
bool IsEmptyText(const char* text);
// Every character is white space; an empty or null text counts as blank.
bool IsBlankText(const char* text);

// Trims in place. Blanks are spaces and tabs.
void TrimTrailingBlanks(char* text);
void TrimLeadingBlanks(char* text);
// Trailing line feeds, carriage returns, blanks and full stops, then leading blanks.
void TrimMessageEnd(char* text);
// Every character with a code of 32 or less, at both ends.
void TrimControlAndBlanks(char* text);
// Drops one trailing line feed, then one trailing carriage return.
void DropLineEnd(char* text);
void DropLineEnd(std::string& text);

// The system's text for an error code (an errno value), its line end dropped, at most 4095
// characters, cut to size - 1. 1 when the system knows the code; otherwise "System error 0x%04x" and 0.
// A caller may ask for a language; the system's texts exist in one language.
int SystemErrorText(uint32_t code, char* buffer, size_t size, uint16_t languageId = 0);
} // namespace shlib
