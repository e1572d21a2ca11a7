// The dispatcher's registry: its start and end, the provider loader with its checks, the registry read
// from the settings file, and the provider choices kept in settings files.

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

const char* const REGISTRY_SECTION = "CryptoProviders";
const char* const CHOICES_SECTION = "CryptoProvidersSettings";
const char* const CRYPTO_LIBRARY_PROVIDER = "Mordal32";
const char* const CRYPTO_LIBRARY_MODULE = "mordal32_pr.DLL";
const char* const SIGNALCOM_SSL = "SignalComSSLPro";
const char* const SIGNALCOM_MESSAGE_SSL = "SignalComMessageAndSSLPro";
const char* const SIGNALCOM_CIPHER_SECTION = "SIGNAL_COM_SSL_PRO_CIPHER_SETTINGS";

// An object of this library, for finding the library's own file.
const int OWN_ANCHOR = 0;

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

template <typename Function> void Bind(Function& entry, void* module, const char* name)
{
    entry = reinterpret_cast<Function>(Platform::FindSymbol(module, name));
}

// When an entry point is looked up: the table's Bound column.
enum class Binding
{
    ALWAYS, // every provider
    SIGN,   // providers that sign
    CIPHER, // providers that cipher
};

// Looks up the entry points of the table's rows whose Bound column is `group`.
void BindGroup(CryptoProviderRecord& record, void* module, Binding group)
{
#define TESSAN_PROVIDER_FUNCTION(Name, Result, Bound, ...)                                                   \
    if (group == Binding::Bound)                                                                             \
        Bind(record.Name, module, "CPAPI_" #Name);
#include "tessan/ProviderFunctions.def"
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
    if (!Append(record))
    {
        UnloadProvider(record);
        ReportString(errorText, errorSize, STRING_CANT_ADD_PROVIDER, module, state.settingsFile,
                     name.c_str());
    }
}

void ReadRegistry(char* errorText, uint32_t errorSize)
{
    State& state = Dispatcher();
    std::string section(REGISTRY_SECTION_SIZE, '\0');
    shlib::ProfileGetSection(REGISTRY_SECTION, section.data(), REGISTRY_SECTION_SIZE, state.settingsFile);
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
    if (LoadProvider(path.c_str(), CRYPTO_LIBRARY_PROVIDER, "", record, nullptr, 0) && !Append(record))
    {
        UnloadProvider(record);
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
    shlib::ProfileGetString(CHOICES_SECTION, "CipherCryptoProvider", "", choice, sizeof choice,
                            state.settingsFile);
    if (std::strcmp(choice, ssl->RegisteredName) == 0 && sectionEmpty)
    {
        shlib::ProfileWriteString(CHOICES_SECTION, "CipherCryptoProvider", messageSsl->RegisteredName,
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

// The provider name of the provider registered under the name a key of the file holds; empty when the
// key is empty or names no installed provider.
template <std::size_t N> void ReadDefault(const char* key, char (&name)[N])
{
    State& state = Dispatcher();
    name[0] = '\0';
    char registered[DEFAULT_NAME_LENGTH + 1] = {};
    shlib::ProfileGetString(CHOICES_SECTION, key, "", registered, sizeof registered, state.settingsFile);
    if (registered[0] == '\0')
    {
        return;
    }
    if (const CryptoProviderRecord* record = FindByRegisteredName(registered))
    {
        CopyField(name, record->ProviderName);
    }
}

const char* ChoiceKey(int32_t cipher, int32_t isDefault)
{
    if (cipher != 0)
    {
        return isDefault != 0 ? "DefaultCipherCryptoProvider" : "CipherCryptoProvider";
    }
    return isDefault != 0 ? "DefaultSignCryptoProvider" : "SignCryptoProvider";
}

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

void ShareSignalComSettings()
{
    std::lock_guard<std::recursive_mutex> guard(Dispatcher().lock);
    ShareSignalComCipherSettings();
}

namespace
{
std::atomic<uint64_t> g_registryGeneration{1};
} // namespace

uint64_t RegistryGeneration()
{
    return g_registryGeneration.load(std::memory_order_acquire);
}

void UnloadProvider(CryptoProviderRecord& record)
{
    g_registryGeneration.fetch_add(1, std::memory_order_acq_rel);
    Platform::UnloadModule(record.Module);
    std::memset(&record, 0, sizeof record);
}

bool LoadProvider(const char* moduleFile, const char* registeredName, const char* providerSettingsFile,
                  CryptoProviderRecord& record, char* errorText, uint32_t errorSize)
{
    std::memset(&record, 0, sizeof record);
    if (shlib::IsEmptyText(moduleFile))
    {
        return false;
    }
    State& state = Dispatcher();

    const Platform::ModuleLoader loader(state.baseDirectory);
    const Platform::LoadResult loaded = loader.Load(moduleFile);
    if (loaded.status == Platform::LoadStatus::Failed)
    {
        ReportString(errorText, errorSize, STRING_CANT_LOAD_MODULE, moduleFile, loaded.errorCode);
        return false;
    }
    if (loaded.status == Platform::LoadStatus::NotFound || loaded.path.size() > PATH_LENGTH)
    {
        Platform::UnloadModule(loaded.handle);
        ReportString(errorText, errorSize, STRING_MODULE_NOT_FOUND, loaded.path.c_str());
        return false;
    }
    CopyField(record.ModulePath, loaded.path.c_str());
    record.Module = loaded.handle;
    void* module = record.Module;

    BindGroup(record, module, Binding::ALWAYS);

    auto fail = [&record]()
    {
        UnloadProvider(record);
        return false;
    };

    if (record.GetProviderVersion == nullptr)
    {
        return fail();
    }
    const int32_t version = record.GetProviderVersion(nullptr, 0, nullptr, nullptr, nullptr, 0);
    if (static_cast<uint32_t>(version) > CRYPTO_PROVIDER_INTERFACE_VERSION)
    {
        ReportString(errorText, errorSize, STRING_WRONG_VERSION, moduleFile, static_cast<long>(version),
                     static_cast<long>(CRYPTO_PROVIDER_INTERFACE_VERSION));
        return fail();
    }
    record.Version = version;

    if (record.GetProviderId == nullptr || record.GetProviderName == nullptr ||
        record.GetProviderUsageMode == nullptr)
    {
        return fail();
    }
    record.ProviderId = record.GetProviderId(nullptr, 0, nullptr, nullptr, nullptr, 0);
    CopyField(record.ProviderName, record.GetProviderName(nullptr, 0, nullptr, nullptr, nullptr, 0),
              NAME_LENGTH);
    record.UsageMode = record.GetProviderUsageMode(nullptr, 0, nullptr, nullptr, nullptr, 0);

    const int32_t usage = record.UsageMode;
    if (usage != CRYPTO_PROVIDER_USAGE_SIGN && usage != CRYPTO_PROVIDER_USAGE_CIPHER &&
        usage != CRYPTO_PROVIDER_USAGE_SIGN_AND_CIPHER)
    {
        ReportString(errorText, errorSize, STRING_WRONG_USAGE_MODE, moduleFile, static_cast<long>(usage));
        return fail();
    }
    if (usage == CRYPTO_PROVIDER_USAGE_SIGN || usage == CRYPTO_PROVIDER_USAGE_SIGN_AND_CIPHER)
    {
        BindGroup(record, module, Binding::SIGN);
    }
    if (usage == CRYPTO_PROVIDER_USAGE_CIPHER || usage == CRYPTO_PROVIDER_USAGE_SIGN_AND_CIPHER)
    {
        BindGroup(record, module, Binding::CIPHER);
    }

    CopyField(record.RegisteredName, registeredName, NAME_LENGTH);
    record.SettingsFile[0] = '\0';
    if (!shlib::IsEmptyText(providerSettingsFile))
    {
        std::string file(providerSettingsFile);
        std::replace(file.begin(), file.end(), '\\', '/');
        if (file.front() == '/')
        {
            if (file.size() > PATH_LENGTH)
            {
                ReportString(errorText, errorSize, STRING_CANT_ADD_PROVIDER, moduleFile, state.settingsFile,
                             shlib::IsEmptyText(registeredName) ? "" : registeredName);
                return fail();
            }
            CopyField(record.SettingsFile, file.c_str());
        }
        else if (!shlib::CombinePath(record.SettingsFile, sizeof record.SettingsFile, state.baseDirectory,
                                     file.c_str()))
        {
            ReportString(errorText, errorSize, STRING_CANT_ADD_PROVIDER, moduleFile, state.settingsFile,
                         shlib::IsEmptyText(registeredName) ? "" : registeredName);
            return fail();
        }
    }
    record.Initialized = 0;
    record.Marker = 1;

    if (record.SetProviderParam == nullptr)
    {
        return fail();
    }
    record.SetProviderParam(CRYPTO_PROVIDER_PARAM_LOCALE, &state.locale, nullptr, nullptr, nullptr, 0);
    record.OpenContexts = 0;
    return true;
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
            // A name cut to the record's limit would name another file: it is refused like a missing one.
            const bool tooLong = settingsFile != nullptr && std::strlen(settingsFile) > SETTINGS_PATH_LENGTH;
            if ((mode == TESSAN_INIT_MODE_SETTINGS_FILE && !named) || tooLong)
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
            ShareSignalComCipherSettings();
            InstallCryptoLibraryProvider();
            ReadDefault("DefaultCipherCryptoProvider", state.defaultCipher);
            ReadDefault("DefaultSignCryptoProvider", state.defaultSign);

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

    int32_t CPDAPI_GetCryptoProviderName(const char* settingsFile, char* name, uint32_t size, int32_t cipher,
                                         int32_t isDefault)
    {
        ClearError(name, size);
        State& state = Dispatcher();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        const char* file = isDefault != 0 ? state.settingsFile : settingsFile;
        char registered[CHOICE_VALUE_SIZE] = {};
        shlib::ProfileGetString(CHOICES_SECTION, ChoiceKey(cipher, isDefault), "", registered,
                                sizeof registered, file);
        if (registered[0] == '\0')
        {
            return 0;
        }
        if (const CryptoProviderRecord* record = FindByRegisteredName(registered))
        {
            shlib::CopyText(name, size, record->ProviderName);
        }
        return static_cast<int32_t>(size) - 1;
    }

    int32_t CPDAPI_SetCryptoProviderName(const char* settingsFile, const char* registeredName, int32_t cipher,
                                         int32_t isDefault)
    {
        State& state = Dispatcher();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        const char* file = isDefault != 0 ? state.settingsFile : settingsFile;
        char value[CHOICE_VALUE_SIZE] = {};
        CopyField(value, registeredName);
        return shlib::ProfileWriteString(CHOICES_SECTION, ChoiceKey(cipher, isDefault), value, file) ? 1 : 0;
    }

    const char* CPDAPI_GetDefaultCipherCryptoProvider(char* name, uint32_t size)
    {
        State& state = Dispatcher();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        shlib::CopyText(name, size, state.defaultCipher);
        return state.defaultCipher;
    }

    const char* CPDAPI_GetDefaultSignCryptoProvider(char* name, uint32_t size)
    {
        State& state = Dispatcher();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        shlib::CopyText(name, size, state.defaultSign);
        return state.defaultSign;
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
