// Registry edits and provider actions of the providers dialog.

#include "ProviderManagement.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "Dispatcher.h"
#include "shlib/Module.h"
#include "shlib/Profile.h"
#include "shlib/Text.h"

namespace tessan
{
namespace
{

// Case is ignored, so "cryptoproviders" counts as the registry's section too. This keeps a new
// provider from taking such a name and RemoveProvider from deleting one of these sections.
bool IsOwnSection(const char* name)
{
    return strcasecmp(name, REGISTRY_SECTION_NAME) == 0 || strcasecmp(name, CHOICES_SECTION_NAME) == 0;
}

// A value with a line break would add lines of its own to the settings file.
bool IsSingleLine(const char* value)
{
    return value == nullptr || std::strpbrk(value, "\r\n") == nullptr;
}

} // namespace

// The name serves both as a section header and as the key of a registry line, so it must survive
// both uses: "a=b" would be written as a=b=1 and no longer read back as one key.
bool IsUsableSectionName(const char* name)
{
    if (shlib::IsBlankText(name) || std::strchr("#'/;", name[0]) != nullptr || IsOwnSection(name))
    {
        return false;
    }
    for (const char* c = name; *c != '\0'; ++c)
    {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and names
        // with non-ASCII letters would be refused as control characters.
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F || *c == '[' || *c == ']' || *c == '=')
        {
            return false;
        }
    }
    return true;
}

// Changes the settings file only; the provider is not loaded and state.registry stays as it is.
bool WriteRegistryEntry(const char* registeredName, const char* modulePath, const char* iniFile)
{
    State& state = Dispatcher();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    const char* file = state.settingsFile;
    if (file[0] == '\0' || !IsUsableSectionName(registeredName) || !IsSingleLine(modulePath) ||
        !IsSingleLine(iniFile))
    {
        return false;
    }
    // The section first: a failure part-way leaves no registry line without its module.
    return shlib::ProfileWriteString(registeredName, "Module", modulePath, file) &&
           shlib::ProfileWriteString(registeredName, "IniFile", iniFile != nullptr ? iniFile : "", file) &&
           shlib::ProfileWriteString(REGISTRY_SECTION_NAME, registeredName, "1", file);
}

// After a true return the pointer is dead, so a caller holding a list of records has to rebuild
// it, as the providers dialog does.
bool RemoveProvider(CryptoProviderRecord* provider)
{
    State& state = Dispatcher();
    // No provider start or stop runs while the module goes away.
    std::lock_guard<std::recursive_mutex> start(state.providerStartLock);
    // The start lock comes before the state lock. Code that takes both has to keep this order, or
    // two threads could each wait for the lock the other holds.
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    // The registry is asked first, because a pointer that is no longer registered must not be read
    // for its OpenContexts.
    if (!IsRegisteredHandle(provider) || std::atomic_ref<int32_t>(provider->OpenContexts).load() > 0)
    {
        return false;
    }
    const char* file = state.settingsFile;
    // Points into the record, so the file edits have to come before UnloadProvider zeroes it.
    const char* name = provider->RegisteredName;
    if (file[0] != '\0' && name[0] != '\0' && !IsOwnSection(name))
    {
        shlib::ProfileWriteString(name, nullptr, nullptr, file);
        shlib::ProfileWriteString(REGISTRY_SECTION_NAME, name, nullptr, file);
    }
    // A started provider is stopped before its module is unloaded, as at the dispatcher's end.
    if (std::atomic_ref<int32_t>(provider->Initialized).load() != 0 && provider->UninitializeLib != nullptr)
    {
        provider->UninitializeLib(nullptr, 0, nullptr, nullptr);
        std::atomic_ref<int32_t>(provider->Initialized).store(0);
    }
    // The record leaves the registry before its module goes, so a later walk over the registry
    // does not meet a zeroed or freed entry.
    for (auto it = state.registry.begin(); it != state.registry.end(); ++it)
    {
        if (*it == provider)
        {
            state.registry.erase(it);
            break;
        }
    }
    UnloadProvider(*provider);
    CPD_FreeMemory(provider, nullptr);
    return true;
}

// The entry point and the settings path are copied under the lock, and the provider is called
// after its release, so a provider that waits for the user does not block the dispatcher
// meanwhile. The result is the provider's own return value.
int32_t GenerateProviderKey(CryptoProviderRecord* provider, void* parentWindow, char* errorText,
                            uint32_t errorSize)
{
    CPAPI_GenerateNewKey_t generate = nullptr;
    char settingsFile[sizeof provider->SettingsFile] = {};
    {
        State& state = Dispatcher();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        if (!IsValidHandle(provider) || provider->GenerateNewKey == nullptr)
        {
            return 0;
        }
        generate = provider->GenerateNewKey;
        std::memcpy(settingsFile, provider->SettingsFile, sizeof settingsFile);
    }
    const shlib::LanguageTriple language = shlib::ThisModule().Language();
    return generate(provider, language.languageId, language.subLanguageId, language.dialectId, parentWindow,
                    0, 0, nullptr, nullptr, nullptr, settingsFile, nullptr, 0, nullptr, nullptr, errorText,
                    errorSize);
}

// Works like GenerateProviderKey: checked and fetched under the lock, called without it. The
// storage kind and the file buffer are passed on as writable pointers, so the provider can change
// both.
int32_t InstallProviderCertificate(CryptoProviderRecord* provider, void* parentWindow, int32_t* storageKind,
                                   char* certificateFile, uint32_t capacity, char* errorText,
                                   uint32_t errorSize)
{
    CPAPI_InstallCertificate_t install = nullptr;
    {
        State& state = Dispatcher();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        if (!IsValidHandle(provider) || provider->InstallCertificate == nullptr)
        {
            return 0;
        }
        install = provider->InstallCertificate;
    }
    const shlib::LanguageTriple language = shlib::ThisModule().Language();
    return install(provider, language.languageId, language.subLanguageId, language.dialectId, parentWindow,
                   nullptr, storageKind, 1, certificateFile, capacity, nullptr, 0, nullptr, nullptr,
                   errorText, errorSize);
}

} // namespace tessan
