// The settings dialog's "Save": checks in the dialog's order, the two writes, the library's re-read.

#include "KeyBaseSettings.h"

#include "ConfigFileEditor.h"
#include "Messages.h"
#include "ProviderResources.h"
#include "mordal32/Mordal32.h"
#include "shlib/Paths.h"

namespace mordal32_pr
{
namespace
{

// Validates the two key file names, stores them in the library's configuration file and makes the
// library load them. All checks come before the first write, so a refused name leaves the
// configuration file untouched. Each result names the field concerned, which the dialog uses to
// place the focus.
constexpr std::size_t PATH_LIMIT = 4096;

// Empty when the library has no settings or no work directory.
std::string WorkDirectory()
{
    return vSettings != nullptr && vSettings->work_dir != nullptr ? vSettings->work_dir : "";
}

// Gives the path used for the existence checks; a name that cannot be combined with the work
// directory is used as it stands.
std::string Resolved(const std::string& file)
{
    char path[PATH_LIMIT];
    if (!shlib::CombinePath(path, sizeof path, WorkDirectory().c_str(), file.c_str()))
    {
        return file;
    }
    return path;
}

KeyBaseSaving Refusal(KeyBaseField field, uint32_t message, const shlib::LanguageTriple& language)
{
    return KeyBaseSaving{false, field, MessageText(message, language)};
}

} // namespace

std::string ConfigurationFile()
{
    if (vSettings != nullptr && vSettings->cfg_file != nullptr && vSettings->cfg_file[0] != '\0')
    {
        return vSettings->cfg_file;
    }
    return Resolved("MORDAL.CFG");
}

KeyBaseSaving SaveKeyBaseSettings(const std::string& secretKeys, const std::string& publicKeys,
                                  const shlib::LanguageTriple& language)
{
    if (publicKeys.empty())
    {
        return Refusal(KeyBaseField::PublicKeys, MSG_NO_PUBLIC_KEYS_FILE, language);
    }
    if (!shlib::FileExists(Resolved(publicKeys).c_str()))
    {
        return Refusal(KeyBaseField::PublicKeys, MSG_PUBLIC_KEYS_FILE_MISSING, language);
    }
    if (secretKeys.empty())
    {
        return Refusal(KeyBaseField::SecretKeys, MSG_NO_SECRET_KEYS_FILE, language);
    }
    if (!shlib::FileExists(Resolved(secretKeys).c_str()))
    {
        return Refusal(KeyBaseField::SecretKeys, MSG_SECRET_KEYS_FILE_MISSING, language);
    }
    const std::string file = ConfigurationFile();
    char error[shlib::FORMAT_SCRATCH_LENGTH + 1] = "";
    // The name is written as the user entered it, not as the resolved path, so a relative name
    // stays relative.
    if (EditConfigFile(file.c_str(), "SECRING", secretKeys.c_str(), error, sizeof error, language) == 0)
    {
        return KeyBaseSaving{false, KeyBaseField::SecretKeys, error};
    }
    if (EditConfigFile(file.c_str(), "PUBRING", publicKeys.c_str(), error, sizeof error, language) == 0)
    {
        return KeyBaseSaving{false, KeyBaseField::PublicKeys, error};
    }
    // Runs after both writes, so the library reads the two new names together.
    vInit(nullptr, nullptr);
    return KeyBaseSaving{true, KeyBaseField::None, {}};
}

} // namespace mordal32_pr
