// The dispatcher's state: the registry of providers with its lookups, the dispatcher's start and end, and
// its heap. The loader is ProviderLoading.cpp, the registry read from the settings file RegistryReading.cpp
// and the provider choices kept in settings files ProviderChoices.cpp.

#include "Dispatcher.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/ModuleLoader.h"
#include "shlib/CaughtText.h"
#include "shlib/Module.h"
#include "shlib/Paths.h"
#include "shlib/Profile.h"
#include "shlib/Text.h"

namespace tessan
{
namespace
{

// An object of this library, for finding the library's own file.
const int OWN_ANCHOR = 0;

template <typename Match> CryptoProviderRecord* Find(Match match)
{
    State& state = Dispatcher();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    for (CryptoProviderRecord* record : state.registry)
    {
        if (match(*record))
        {
            return record;
        }
    }
    return nullptr;
}

// Appends a copy of a loaded record to the registry; false when it cannot be allocated.
bool Append(const CryptoProviderRecord& loaded)
{
    State& state = Dispatcher();
    auto* copy = static_cast<CryptoProviderRecord*>(CPD_AllocMemory(sizeof(CryptoProviderRecord)));
    if (copy == nullptr)
    {
        return false;
    }
    std::memcpy(copy, &loaded, sizeof loaded);
    try
    {
        state.registry.push_back(copy);
    }
    catch (const std::bad_alloc&)
    {
        // The caller reports the provider that could not be added.
        CPD_FreeMemory(copy, nullptr);
        return false;
    }
    return true;
}

bool SameName(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// The end: de-initialises, unloads and removes every initialised provider.
void EndDispatcher(State& state, void* window, int32_t value, void* pointer1, void* pointer2)
{
    std::lock_guard<std::recursive_mutex> start(state.providerStartLock);
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    for (auto it = state.registry.begin(); it != state.registry.end();)
    {
        CryptoProviderRecord* record = *it;
        if (record->Initialized != 0 && record->UninitializeLib != nullptr)
        {
            record->UninitializeLib(window, value, pointer1, pointer2);
            record->Initialized = 0;
            UnloadProvider(*record);
            CPD_FreeMemory(record, nullptr);
            it = state.registry.erase(it);
        }
        else
        {
            ++it;
        }
    }
    state.initialized = false;
}

} // namespace

State::State() = default;

State::~State()
{
    // Unloading the dispatcher ends it; the providers that stayed registered go with it.
    try
    {
        EndDispatcher(*this, nullptr, 0, nullptr, nullptr);
    }
    catch (...)
    {
        shlib::ReportCaught("tessan", "unloading the dispatcher");
    }
    for (CryptoProviderRecord* record : registry)
    {
        UnloadProvider(*record);
        CPD_FreeMemory(record, nullptr);
    }
    registry.clear();
}

State& Dispatcher()
{
    static State state;
    return state;
}

CryptoProviderRecord* FindByProviderName(const char* name)
{
    return Find([name](const CryptoProviderRecord& r) { return SameName(r.ProviderName, name); });
}

CryptoProviderRecord* FindByRegisteredName(const char* name)
{
    return Find([name](const CryptoProviderRecord& r) { return SameName(r.RegisteredName, name); });
}

CryptoProviderRecord* FindById(int32_t id)
{
    return Find([id](const CryptoProviderRecord& r) { return r.ProviderId == id; });
}

CryptoProviderRecord* FindByEitherName(const char* name, bool* matchedProviderName)
{
    CryptoProviderRecord* record = FindByProviderName(name);
    const bool byProviderName = record != nullptr;
    if (record == nullptr)
    {
        record = FindByRegisteredName(name);
    }
    if (matchedProviderName != nullptr)
    {
        *matchedProviderName = byProviderName;
    }
    return record;
}

bool IsRegisteredHandle(const CryptoProviderRecord* handle)
{
    if (handle == nullptr)
    {
        return false;
    }
    return Find([handle](const CryptoProviderRecord& r) { return &r == handle; }) != nullptr;
}

bool IsValidHandle(const CryptoProviderRecord* handle)
{
    State& state = Dispatcher();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    return IsRegisteredHandle(handle) && handle->Marker == 1;
}

bool AppendProvider(const CryptoProviderRecord& loaded)
{
    std::lock_guard<std::recursive_mutex> guard(Dispatcher().lock);
    return Append(loaded);
}

} // namespace tessan

using namespace tessan;

extern "C"
{

    int32_t CPDAPI_InitializeLib(uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
                                 void* parentWindow, int32_t mode, void*, void*, const char* settingsFile,
                                 void*, int32_t, void*, void*, char* errorText, uint32_t errorSize)
    {
        try
        {
            State& state = Dispatcher();
            std::lock_guard<std::recursive_mutex> guard(state.lock);
            if (state.initialized)
            {
                return 1;
            }
            const bool named = !shlib::IsBlankText(settingsFile);
            // A name cut to the record's limit would name another file: it is refused, with its length.
            if (settingsFile != nullptr && std::strlen(settingsFile) > SETTINGS_PATH_LENGTH)
            {
                shlib::CopyText(errorText, errorSize, common::LongSettingsPathMessage(settingsFile).c_str());
                return 0;
            }
            if (mode == TESSAN_INIT_MODE_SETTINGS_FILE && !named)
            {
                shlib::FormatToBuffer(errorText, errorSize,
                                      "Wrong INI-file name was set: \"%s\", initialization failed.",
                                      TextOrEmpty(settingsFile));
                return 0;
            }
            CopyField(state.settingsFile, settingsFile);

            shlib::Module& module = shlib::ThisModule();
            if (module.CheckLanguage(languageId, subLanguageId, dialectId) != 0)
            {
                module.SetLanguage(languageId, subLanguageId, dialectId);
            }
            else
            {
                module.SetLanguage(shlib::LANG_ENGLISH, shlib::SUBLANG_DEFAULT, shlib::SUBLANG_DEFAULT);
            }
            module.FillLocale(&state.locale);

            // Relative module and settings file names are taken relative to the program's folder, never to
            // the current directory, which other threads may change.
            CopyField(state.ownDirectory, Platform::ModuleDirectoryOf(&OWN_ANCHOR).c_str());
            CopyField(state.baseDirectory, Platform::ProgramDirectory().c_str());

            // A settings file too big to read is an error of its own, not a registry without providers.
            if (const std::string refusal = shlib::ProfileFileError(state.settingsFile); !refusal.empty())
            {
                shlib::FormatToBuffer(errorText, errorSize, "Crypto provider dispatcher: %s",
                                      refusal.c_str());
                return 0;
            }
            ReadRegistry(errorText, errorSize);
            ShareSignalComSettings();
            InstallCryptoLibraryProvider();
            ReadDefaultChoices(state);

            state.parentWindow = parentWindow;
            state.initialized = true;
            return 1;
        }
        catch (...)
        {
            shlib::FormatToBuffer(errorText, errorSize, "Crypto provider dispatcher: %s",
                                  shlib::CaughtText("out of memory"));
            return 0;
        }
    }

    void CPDAPI_UninitializeLib(void* window, int32_t value, void* pointer1, void* pointer2)
    {
        try
        {
            EndDispatcher(Dispatcher(), window, value, pointer1, pointer2);
        }
        catch (...)
        {
            // No error buffer in this call.
            shlib::ReportCaught("tessan", "CPDAPI_UninitializeLib");
        }
    }

    void* CPD_AllocMemory(uint32_t size)
    {
        // A block of size 0 is still a block the caller may free.
        return std::malloc(size != 0 ? size : 1);
    }

    void* CPD_ReallocMemory(void* block, uint32_t size, void*, void*)
    {
        return std::realloc(block, size != 0 ? size : 1);
    }

    void CPD_FreeMemory(void* block, void*)
    {
        std::free(block);
    }

} // extern "C"
