#pragma once
// The small editor of the crypto library's configuration file ("mordal.cfg") that the settings dialog
// writes the key bases with. It changes one key of the part before the first section heading and
// keeps every other byte of the file; the file is replaced atomically, so a failure leaves it whole.

#include <cstdint>
#include <string>
#include <string_view>

#include "shlib/Language.h"

namespace mordal32_pr
{

// Longest key and value the editor reads from a line.
inline constexpr std::size_t CONFIG_TEXT_LENGTH = 511;

enum class ConfigEdit
{
    Replaced,    // a line held the key (compared without case): its value was replaced
    Inserted,    // no line held it: "key=value\r\n" was put before the whole text
    WrongFormat, // a line starts with '=', a ']' has no '[' before it, or a key or value is too long
};

// Sets the key to the value in the configuration text.
ConfigEdit SetConfigValue(std::string& text, std::string_view key, std::string_view value);

// Sets the key to the value in the file (created when missing); 1 written, 0 failed with the text of
// the failure (naming the file) in the error buffer.
int EditConfigFile(const char* file, const char* key, const char* value, char* errorText, uint32_t errorSize,
                   const shlib::LanguageTriple& language);

} // namespace mordal32_pr
