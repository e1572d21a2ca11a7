#pragma once
// Private-profile ini files in the Windows manner, for the settings files of the libraries that compile
// the helpers in. Every call reads the file anew; a write
// replaces the file atomically (a temporary file renamed over it) and keeps its permissions.
//
// Sections and keys compare without case and without surrounding blanks. A value loses its
// surrounding blanks and, when it is quoted with matching ' or ", the quotes. Lines before the first
// section belong to none. Lists (section names, key names, section content) leave out empty lines and
// lines starting with ';'. A UTF-8 byte-order mark at the start is skipped. A file over the limit of every
// settings reader (common/SettingsFileLimit.h) reads as empty and is never written; ProfileFileError
// tells it. Texts are bytes as stored (Windows-1251).

#include "common/SettingsFileLimit.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace shlib
{
inline constexpr size_t PROFILE_FILE_LIMIT = common::SettingsFileLimit;

// Empty when the file can be read as settings (a missing one too); otherwise why it is read as empty:
// for a file over the limit, the message naming the file and its size.
std::string ProfileFileError(const char* file);

// The value of a key, or the default (null: empty) less its trailing blanks, cut to size - 1; the
// number of characters copied. A null section lists the section names and a null key the section's key
// names, each terminated, with one more NUL at the end; a list that does not fit is cut and ended with
// two NULs, and the result is then size - 2.
uint32_t ProfileGetString(const char* section, const char* key, const char* defaultValue, char* buffer,
                          uint32_t size, const char* file);
// The section's lines as "key=value" (or the line, when it has no '='), each terminated, with one more
// NUL at the end; cut as the lists above.
uint32_t ProfileGetSection(const char* section, char* buffer, uint32_t size, const char* file);
// The value as an integer: leading blanks, a sign, "0x" for hexadecimal, digits up to the first other
// character ("12ab" is 12, "ab" is 0); the default when the key is missing or empty.
int32_t ProfileGetInt(const char* section, const char* key, int32_t defaultValue, const char* file);

// Writes "key=value": replaces the first such key of the first such section, or adds it at the end of
// the section, or adds the section at the end of the file (created when missing). A null value deletes
// the key; a null key deletes the section. False when the section or file is null or the file cannot
// be written.
bool ProfileWriteString(const char* section, const char* key, const char* value, const char* file);
// Replaces the content of a section with the given lines (each terminated, one more NUL at the end),
// adding the section when missing; null lines delete the section.
bool ProfileWriteSection(const char* section, const char* lines, const char* file);
} // namespace shlib
