#pragma once
// Saving the key bases that the settings dialog chose: both files checked, then written as SECRING and
// PUBRING into the crypto library's configuration file, which the library then reads again.

#include <string>

#include "shlib/Language.h"

namespace mordal32_pr
{

enum class KeyBaseField
{
    None,
    PublicKeys,
    SecretKeys,
};

struct KeyBaseSaving
{
    bool saved = false;
    KeyBaseField field = KeyBaseField::None; // the field a refusal concerns
    std::string text;                        // the refusal's text
};

// The configuration file in use: the library's cfg_file, else "MORDAL.CFG" in its work directory.
std::string ConfigurationFile();

// Checks the two key-base files (as typed; a relative name is taken in the library's work directory)
// and writes them into the configuration file.
KeyBaseSaving SaveKeyBaseSettings(const std::string& secretKeys, const std::string& publicKeys,
                                  const shlib::LanguageTriple& language);

} // namespace mordal32_pr
