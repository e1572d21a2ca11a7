// The registry read from the dispatcher's settings file: every provider [CryptoProviders] installs, the
// crypto library's own provider when it lies beside the dispatcher, and the cipher settings the outside
// SignalCom providers share.

#include "Dispatcher.h"

#include <cstring>
#include <string>

#include "platform/ModuleLoader.h"
#include "shlib/Profile.h"

namespace tessan
{
namespace
{
const char* const CRYPTO_LIBRARY_PROVIDER = "Mordal32";
const char* const CRYPTO_LIBRARY_MODULE = "mordal32_pr.DLL";
const char* const SIGNALCOM_SSL = "SignalComSSLPro";
const char* const SIGNALCOM_MESSAGE_SSL = "SignalComMessageAndSSLPro";
const char* const SIGNALCOM_CIPHER_SECTION = "SIGNAL_COM_SSL_PRO_CIPHER_SETTINGS";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string TrimBlanks(const char* begin, const char* end)
{
    while (begin < end && IsBlank(*begin))
    {
        ++begin;
    }
    while (end > begin && IsBlank(end[-1]))
    {
        --end;
    }
    return std::string(begin, end);
}

// A registry flag is a decimal integer; it installs when it is not zero. Only its leading digits count
// (blanks and a sign before them), so "2" and "-1" install and "0", "abc" and "" do not.
bool FlagInstalls(const char* text)
{
    while (IsBlank(*text))
    {
        ++text;
    }
    if (*text == '+' || *text == '-')
    {
        ++text;
    }
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        if (*text != '0')
        {
            return true;
        }
    }
    return false;
}

// Installs one provider named in [CryptoProviders].
void InstallProvider(const std::string& name, char* errorText, uint32_t errorSize)
{
    State& state = Dispatcher();
    // One character more than a value may hold shows a value that is too long to be a usable path.
    char module[PATH_LENGTH + 2] = {};
    shlib::ProfileGetString(name.c_str(), "Module", "", module, sizeof module, state.settingsFile);
    if (module[0] == '\0')
    {
        ReportString(errorText, errorSize, STRING_MODULE_ABSENT, state.settingsFile, name.c_str());
        return;
    }
    char iniFile[PATH_LENGTH + 2] = {};
    shlib::ProfileGetString(name.c_str(), "IniFile", "", iniFile, sizeof iniFile, state.settingsFile);
    if (std::strlen(module) > PATH_LENGTH)
    {
        ReportString(errorText, errorSize, STRING_MODULE_NOT_FOUND, module);
        return;
    }
    if (std::strlen(iniFile) > PATH_LENGTH)
    {
        ReportString(errorText, errorSize, STRING_CANT_ADD_PROVIDER, module, state.settingsFile,
                     name.c_str());
        return;
    }
    CryptoProviderRecord record;
    if (!LoadProvider(module, name.c_str(), iniFile, record, errorText, errorSize))
    {
        return;
    }
    if (!AppendProvider(record))
    {
        UnloadProvider(record);
        ReportString(errorText, errorSize, STRING_CANT_ADD_PROVIDER, module, state.settingsFile,
                     name.c_str());
    }
}

// The outside SignalCom providers share their cipher settings: when both are registered, the newer one
// takes over the choice of the older one and a copy of its cipher settings.
void ShareSignalComCipherSettings()
{
    State& state = Dispatcher();
    const CryptoProviderRecord* ssl = FindByProviderName(SIGNALCOM_SSL);
    const CryptoProviderRecord* messageSsl = FindByProviderName(SIGNALCOM_MESSAGE_SSL);
    if (ssl == nullptr || messageSsl == nullptr)
    {
        return;
    }
    char section[2048] = {};
    shlib::ProfileGetSection(SIGNALCOM_CIPHER_SECTION, section, sizeof section, messageSsl->SettingsFile);
    const bool sectionEmpty = section[0] == '\0';
    char choice[31] = {};
    shlib::ProfileGetString(CHOICES_SECTION_NAME, "CipherCryptoProvider", "", choice, sizeof choice,
                            state.settingsFile);
    if (std::strcmp(choice, ssl->RegisteredName) == 0 && sectionEmpty)
    {
        shlib::ProfileWriteString(CHOICES_SECTION_NAME, "CipherCryptoProvider", messageSsl->RegisteredName,
                                  state.settingsFile);
    }
    if (sectionEmpty)
    {
        char source[2048] = {};
        shlib::ProfileGetSection(SIGNALCOM_CIPHER_SECTION, source, sizeof source, ssl->SettingsFile);
        if (source[0] != '\0')
        {
            shlib::ProfileWriteSection(SIGNALCOM_CIPHER_SECTION, source, messageSsl->SettingsFile);
        }
    }
}
} // namespace

void ReadRegistry(char* errorText, uint32_t errorSize)
{
    State& state = Dispatcher();
    std::string section(REGISTRY_SECTION_SIZE, '\0');
    shlib::ProfileGetSection(REGISTRY_SECTION_NAME, section.data(), REGISTRY_SECTION_SIZE,
                             state.settingsFile);
    // Lines, each terminated, ended by an empty one; the string's own terminator ends the last.
    for (const char* line = section.c_str(); *line != '\0'; line += std::strlen(line) + 1)
    {
        if (std::strchr("#'/;", line[0]) != nullptr)
        {
            continue;
        }
        const char* equals = std::strchr(line, '=');
        if (equals == nullptr)
        {
            continue;
        }
        const std::string name = TrimBlanks(line, equals);
        if (name.empty() || name.size() > REGISTRY_NAME_LENGTH || !FlagInstalls(equals + 1))
        {
            continue;
        }
        InstallProvider(name, errorText, errorSize);
    }
}

// The crypto-library provider, when its module lies beside the dispatcher and none is registered.
void InstallCryptoLibraryProvider()
{
    State& state = Dispatcher();
    if (FindByProviderName(CRYPTO_LIBRARY_PROVIDER) != nullptr || state.ownDirectory[0] == '\0')
    {
        return;
    }
    const std::string path =
        std::string(state.ownDirectory) + "/" + Platform::MapModuleName(CRYPTO_LIBRARY_MODULE);
    if (!Platform::FileExists(path))
    {
        return;
    }
    CryptoProviderRecord record;
    if (LoadProvider(path.c_str(), CRYPTO_LIBRARY_PROVIDER, "", record, nullptr, 0) &&
        !AppendProvider(record))
    {
        UnloadProvider(record);
    }
}

void ShareSignalComSettings()
{
    std::lock_guard<std::recursive_mutex> guard(Dispatcher().lock);
    ShareSignalComCipherSettings();
}
} // namespace tessan
