#pragma once
// The dispatcher's module state and registry, shared by the start and end, the loader and the forwarding
// operations.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/SettingsFileLimit.h"
#include "shlib/Language.h"
#include "tessan/Tessan.h"

namespace tessan
{

// Limits of the system's records and settings.
inline constexpr std::size_t NAME_LENGTH = 31;            // registered and provider names
inline constexpr std::size_t PATH_LENGTH = 511;           // module path, provider settings file
inline constexpr std::size_t SETTINGS_PATH_LENGTH = 259;  // the dispatcher's settings file
inline constexpr std::size_t SETTING_PATH_LENGTH = 258;   // Module= and IniFile= values
inline constexpr std::size_t DEFAULT_NAME_LENGTH = 1023;  // default provider names
inline constexpr std::size_t REGISTRY_NAME_LENGTH = 1023; // a [CryptoProviders] name
inline constexpr std::uint32_t REGISTRY_SECTION_SIZE = 4096;
inline constexpr std::uint32_t CHOICE_VALUE_SIZE = 512;
// The gateway names the same limit to the operator at its start.
static_assert(SETTINGS_PATH_LENGTH == common::SettingsPathLimit);

struct State
{
    State();
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Guards the registry, the lookups and every field below.
    std::recursive_mutex lock;
    // Serialises the starts and stops of single providers, so that two connections starting the same
    // provider at once call its CPAPI_InitializeLib once.
    std::recursive_mutex providerStartLock;

    std::vector<CryptoProviderRecord*> registry; // owned, in the order of installation
    bool initialized = false;
    char settingsFile[SETTINGS_PATH_LENGTH + 1] = {};
    CryptoProviderLocale locale{1, shlib::LANG_ENGLISH, shlib::SUBLANG_DEFAULT, shlib::SUBLANG_DEFAULT};
    void* parentWindow = nullptr;
    char ownDirectory[PATH_LENGTH + 1] = {};
    char baseDirectory[PATH_LENGTH + 1] = {};
    char defaultCipher[DEFAULT_NAME_LENGTH + 1] = {};
    char defaultSign[DEFAULT_NAME_LENGTH + 1] = {};
};

State& Dispatcher();

// Lookups; names compare without case; the first match in registry order, or null. They take the
// registry lock (nesting when the caller holds it).
CryptoProviderRecord* FindByProviderName(const char* name);
CryptoProviderRecord* FindByRegisteredName(const char* name);
CryptoProviderRecord* FindById(int32_t id);
// By provider name, then by registered name; matchedProviderName tells which matched.
CryptoProviderRecord* FindByEitherName(const char* name, bool* matchedProviderName);
// True when the handle is a registered record whose marker is 1.
bool IsValidHandle(const CryptoProviderRecord* handle);
// True when the handle is a registered record, whatever its marker.
bool IsRegisteredHandle(const CryptoProviderRecord* handle);

// Loads and checks a provider module into the record (zeroed first). False on failure, with the
// text of the failure in the buffer (none for the silent failures); the module is then unloaded and the
// record zeroed.
bool LoadProvider(const char* moduleFile, const char* registeredName, const char* providerSettingsFile,
                  CryptoProviderRecord& record, char* errorText, uint32_t errorSize);
// Unloads a record's module and zeroes it; the registry's generation changes first.
void UnloadProvider(CryptoProviderRecord& record);
// The registry's generation: it changes before any provider module is unloaded (never 0).
uint64_t RegistryGeneration();
// Appends a copy of a loaded record to the registry, under the registry lock; false when out of memory
// (the caller still owns the loaded module then).
bool AppendProvider(const CryptoProviderRecord& loaded);
// The cipher settings step of the outside SignalCom providers, run after every registry read and after
// every provider added by the user.
void ShareSignalComSettings();

// The dispatcher's start (the caller holds the registry lock): installs every provider [CryptoProviders]
// of the settings file names, reporting a failure into the buffer; installs the crypto library's provider
// when its module lies beside the dispatcher and none is registered; and reads the default choices.
void ReadRegistry(char* errorText, uint32_t errorSize);
void InstallCryptoLibraryProvider();
void ReadDefaultChoices(State& state);

// Copies at most limit characters of a text into a fixed field (always terminated).
template <std::size_t N> void CopyField(char (&field)[N], const char* text, std::size_t limit = N - 1)
{
    static_assert(N > 0);
    const std::size_t length = text != nullptr ? strnlen(text, std::min(limit, N - 1)) : 0;
    if (length != 0)
    {
        std::memcpy(field, text, length);
    }
    field[length] = '\0';
}

// Sections of the dispatcher's settings file.
inline constexpr const char* REGISTRY_SECTION_NAME = "CryptoProviders";
inline constexpr const char* CHOICES_SECTION_NAME = "CryptoProvidersSettings";

// Clears a caller's error buffer (its first byte).
inline void ClearError(char* errorText, uint32_t errorSize)
{
    if (errorText != nullptr && errorSize != 0)
    {
        errorText[0] = '\0';
    }
}

// A caller's text argument as a text for messages (null prints as empty).
inline const char* TextOrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

// Formats one of the dispatcher's string-table texts (ids 102-107) into the error buffer.
void ReportString(char* errorText, uint32_t errorSize, uint32_t id, ...);

// String-table ids of the dispatcher's loader and registry texts.
inline constexpr uint32_t STRING_CANT_ADD_PROVIDER = 102;
inline constexpr uint32_t STRING_CANT_LOAD_MODULE = 103;
inline constexpr uint32_t STRING_MODULE_ABSENT = 104;
inline constexpr uint32_t STRING_WRONG_VERSION = 105;
inline constexpr uint32_t STRING_WRONG_USAGE_MODE = 106;
inline constexpr uint32_t STRING_MODULE_NOT_FOUND = 107;

} // namespace tessan
