// The provider loader: loads a provider module, checks its version and usage mode, binds the entry points
// its usage asks for and fills the registry record; and unloads a record, moving the registry's
// generation first.

#include "Dispatcher.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/ModuleLoader.h"
#include "shlib/Paths.h"
#include "shlib/Text.h"

namespace tessan
{
namespace
{
// The cast takes its type from the record field passed in, so nothing here compares it with the
// module's function; the table row and the module have to agree on the signature.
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
// Each table row expands to one test and one Bind: a row named GetProviderId would fill
// record.GetProviderId from the symbol CPAPI_GetProviderId. The row's Bound word lands behind
// Binding::, so it has to be one of the enumerators above.
#define TESSAN_PROVIDER_FUNCTION(Name, Result, Bound, ...)                                                   \
    if (group == Binding::Bound)                                                                             \
        Bind(record.Name, module, "CPAPI_" #Name);
#include "tessan/ProviderFunctions.def"
}
} // namespace

namespace
{
std::atomic<uint64_t> g_registryGeneration{1};
} // namespace

// A caller can keep this number and compare it later: a different value means UnloadProvider has
// run in between, for a removed provider or for a load that failed after its module was opened.
uint64_t RegistryGeneration()
{
    return g_registryGeneration.load(std::memory_order_acquire);
}

// Clears the record but does not free it. The caller stops a started provider and takes the record
// out of the registry beforehand, as RemoveProvider does.
void UnloadProvider(CryptoProviderRecord& record)
{
    // Counting after the unload would leave a span in which the old number still looks current
    // although the module's functions are gone.
    g_registryGeneration.fetch_add(1, std::memory_order_acq_rel);
    Platform::UnloadModule(record.Module);
    std::memset(&record, 0, sizeof record);
}

// The common entry points come first, because they tell the version and usage mode that decide
// whether and what to bind next. Every false return leaves the record zeroed; a true one leaves a
// provider that is loaded but neither started nor entered in the registry here.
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
    // A path too long for the record is refused like a missing module. The module may be loaded in
    // that case, so its handle is released.
    if (loaded.status == Platform::LoadStatus::NotFound || loaded.path.size() > PATH_LENGTH)
    {
        Platform::UnloadModule(loaded.handle);
        ReportString(errorText, errorSize, STRING_MODULE_NOT_FOUND, loaded.path.c_str());
        return false;
    }
    CopyField(record.ModulePath, loaded.path.c_str());
    // Set before the checks below, because fail() unloads through record.Module.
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
    // The unsigned comparison also refuses negative versions: -1 becomes 4294967295. Versions
    // below the dispatcher's own pass.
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
    // Not an else branch: a provider that signs and ciphers needs both groups. For a sign-only
    // provider the cipher entry points stay null from the memset.
    if (usage == CRYPTO_PROVIDER_USAGE_CIPHER || usage == CRYPTO_PROVIDER_USAGE_SIGN_AND_CIPHER)
    {
        BindGroup(record, module, Binding::CIPHER);
    }

    CopyField(record.RegisteredName, registeredName, NAME_LENGTH);
    record.SettingsFile[0] = '\0';
    if (!shlib::IsEmptyText(providerSettingsFile))
    {
        std::string file(providerSettingsFile);
        // Backslashes are turned first so that the test for a leading slash sees the final form:
        // "conf\a.ini" becomes "conf/a.ini" and is joined to the base directory, while
        // "/etc/a.ini" is kept as it is.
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
