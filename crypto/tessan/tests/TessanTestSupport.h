#pragma once
// Helpers of the dispatcher's tests: the registry file, a private copy of the dispatcher per
// test (the dispatcher keeps one registry per process, so each test loads its own copy and starts from
// nothing) and access to the journals of the fake provider modules.

#include "testsupport/ElfExports.h"
#include "testsupport/ProviderRegistry.h"
#include "testsupport/TempDir.h"
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessan/Tessan.h"

namespace tessan_test
{
using testsupport::ExportedSymbols;

namespace fs = std::filesystem;

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A fake provider module as a settings file names it: the Windows form of its file in the build's fake
// folder, which the loader maps to lib<name>.so.
inline std::string FakeModuleSetting(const std::string& target)
{
#ifdef TESSAN_FAKES_DIR
    std::string upper = target;
    for (char& c : upper)
    {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return std::string(TESSAN_FAKES_DIR) + "/" + upper + ".dll";
#else
    return target;
#endif
}

inline std::string FakeModulePath(const std::string& target)
{
#ifdef TESSAN_FAKES_DIR
    return std::string(TESSAN_FAKES_DIR) + "/lib" + target + ".so";
#else
    return target;
#endif
}

// One registry line and its section.
using ProviderEntry = testsupport::Provider;

// The dispatcher's registry (CR LF lines) with the text given after it.
inline std::string RegistryIni(const std::vector<ProviderEntry>& entries, const std::string& extra = {})
{
    return testsupport::ProviderRegistry(entries, testsupport::IniText::CrLf()).Text() + extra;
}

template <typename F> F BindSymbol(void* handle, const char* name)
{
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr)
    {
        throw std::runtime_error(std::string("missing export ") + name);
    }
    return reinterpret_cast<F>(symbol);
}

// A private copy of libtessan.so in a folder (with other modules beside it when asked), loaded with
// RTLD_LOCAL, its functions bound by name.
class DispatcherCopy
{
public:
    struct Extra
    {
        std::string source; // file to copy
        std::string name;   // its name in the folder
    };

    // library: the build of the dispatcher to copy (the production one, or the test build that accepts a
    // UI host).
    explicit DispatcherCopy(const std::string& folder, const std::vector<Extra>& extras = {},
                            const std::string& library = TESSAN_LIBRARY)
        : handle_(Load(folder, extras, library))
    {
    }
    ~DispatcherCopy()
    {
        if (handle_ != nullptr)
        {
            dlclose(handle_);
        }
    }
    DispatcherCopy(const DispatcherCopy&) = delete;
    DispatcherCopy& operator=(const DispatcherCopy&) = delete;

    void* Handle() const { return handle_; }

    // Starts with mode 2 and the given settings file, English, no window.
    int32_t Start(const std::string& settings, char* errorText = nullptr, uint32_t errorSize = 0,
                  void* window = nullptr, uint16_t language = 9)
    {
        return CPDAPI_InitializeLib(language, 1, 1, window, 2, nullptr, nullptr, settings.c_str(), nullptr, 0,
                                    nullptr, nullptr, errorText, errorSize);
    }
    CryptoProviderHandle InitByName(const char* name, const char* settings = "", char* errorText = nullptr,
                                    uint32_t errorSize = 0, void* window = nullptr)
    {
        return CPDAPI_InitCryptoProviderByName(name, 9, 1, 1, window, 0, nullptr, nullptr, settings, nullptr,
                                               0, nullptr, nullptr, errorText, errorSize);
    }
    bool Supported(const char* name)
    {
        int32_t initialized = -1;
        return CPDAPI_IsCryptoProviderSupported(name, &initialized, nullptr, 0) == 1;
    }

private:
    static void* Load(const std::string& folder, const std::vector<Extra>& extras, const std::string& library)
    {
        fs::create_directories(folder);
        const std::string copy = folder + "/libtessan.so";
        fs::copy_file(library, copy, fs::copy_options::overwrite_existing);
        for (const Extra& extra : extras)
        {
            fs::copy_file(extra.source, folder + "/" + extra.name, fs::copy_options::overwrite_existing);
        }
        void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            throw std::runtime_error(std::string("cannot load the dispatcher: ") + dlerror());
        }
        return handle;
    }

    void* handle_;

public:
#define TESSAN_BIND(name) decltype(&::name) name = BindSymbol<decltype(&::name)>(handle_, #name)
    TESSAN_BIND(CPDAPI_InitializeLib);
    TESSAN_BIND(CPDAPI_UninitializeLib);
    TESSAN_BIND(CPDAPI_GetCryptoProviderName);
    TESSAN_BIND(CPDAPI_SetCryptoProviderName);
    TESSAN_BIND(CPDAPI_GetDefaultCipherCryptoProvider);
    TESSAN_BIND(CPDAPI_GetDefaultSignCryptoProvider);
    TESSAN_BIND(CPDAPI_InitCryptoProviderByName);
    TESSAN_BIND(CPDAPI_InitCryptoProviderById);
    TESSAN_BIND(CPDAPI_DeInitCryptoProviderByName);
    TESSAN_BIND(CPDAPI_DeInitCryptoProviderById);
    TESSAN_BIND(CPDAPI_IsCryptoProviderSupported);
    TESSAN_BIND(CPDAPI_GetCryptoProviderInfo);
    TESSAN_BIND(CPDAPI_ConfigCryptoProvider);
    TESSAN_BIND(CPDAPI_GetProviderId);
    TESSAN_BIND(CPDAPI_GetProviderUsageMode);
    TESSAN_BIND(CPDAPI_GetProviderVersion);
    TESSAN_BIND(CPDAPI_GetProviderName);
    TESSAN_BIND(CPDAPI_SetProviderParam);
    TESSAN_BIND(CPDAPI_GetProviderParam);
    TESSAN_BIND(CPDAPI_SetProviderParamByHandle);
    TESSAN_BIND(CPDAPI_GetProviderParamByHandle);
    TESSAN_BIND(CPDAPI_NewCryptoContext);
    TESSAN_BIND(CPDAPI_FreeCryptoContext);
    TESSAN_BIND(CPDAPI_SetContextParam);
    TESSAN_BIND(CPDAPI_GetContextParam);
    TESSAN_BIND(CPDAPI_HandShake);
    TESSAN_BIND(CPDAPI_EnCryptData);
    TESSAN_BIND(CPDAPI_DeCryptData);
    TESSAN_BIND(CPDAPI_GetCryptoDataEntries);
    TESSAN_BIND(CPDAPI_AreCryptoDataEntriesValid);
    TESSAN_BIND(CPDAPI_SignData);
    TESSAN_BIND(CPDAPI_CheckData);
    TESSAN_BIND(CPDAPI_IsDataSigned);
    TESSAN_BIND(CPDAPI_Random);
    TESSAN_BIND(CPDAPI_SetKeyHandler);
    TESSAN_BIND(CPDAPI_AllocMemory);
    TESSAN_BIND(CPDAPI_ReallocMemory);
    TESSAN_BIND(CPDAPI_FreeMemory);
    TESSAN_BIND(CPDAPI_SetCertificateVerifyMode);
    TESSAN_BIND(CPDAPI_GetCertificateVerifyMode);
    TESSAN_BIND(CPDAPI_ReloadCertificates);
    TESSAN_BIND(CPDAPI_GetErrorCode);
    TESSAN_BIND(CPDAPI_GetErrorDescription);
    TESSAN_BIND(CPDAPI_GetErrorInfo);
    TESSAN_BIND(CPDAPI_GetErrorParam);
    TESSAN_BIND(CPD_AllocMemory);
    TESSAN_BIND(CPD_ReallocMemory);
    TESSAN_BIND(CPD_FreeMemory);
    TESSAN_BIND(CPDAPI_SelectCipherCryptoProvider);
    TESSAN_BIND(CPDAPI_SelectSignCryptoProvider);
    TESSAN_BIND(CPDAPI_ConfigCryptoProviders);
#undef TESSAN_BIND
    decltype(&::CPDAPI_GetCryptoProviderHandle) CPDAPI_GetCryptoProviderHandle =
        BindSymbol<decltype(&::CPDAPI_GetCryptoProviderHandle)>(
            handle_, "_Z30CPDAPI_GetCryptoProviderHandleiPKcPviPS1_PiPcj");
};

// A fake provider module, held loaded by the test so that its journal outlives the dispatcher's use.
class FakeModule
{
public:
    explicit FakeModule(const std::string& target) : FakeModule(FakeModulePath(target), 0) {}
    // A fake module by its file.
    struct File
    {
        std::string path;
    };
    explicit FakeModule(const File& file) : FakeModule(file.path, 0) {}
    ~FakeModule() { dlclose(handle_); }
    FakeModule(const FakeModule&) = delete;
    FakeModule& operator=(const FakeModule&) = delete;

    std::string Journal() const { return BindSymbol<const char* (*)()>(handle_, "TessanFake_Journal")(); }
    void Reset() const { BindSymbol<void (*)()>(handle_, "TessanFake_Reset")(); }
    void* LastHandle() const { return BindSymbol<void* (*)()>(handle_, "TessanFake_LastHandle")(); }
    // True when the module exports a function of this name.
    bool Exports(const char* name) const { return dlsym(handle_, name) != nullptr; }

    // How often an entry (a call with its arguments, as the journal writes it) occurs.
    size_t Count(const std::string& entry) const
    {
        const std::string journal = ";" + Journal();
        const std::string needle = ";" + entry + ";";
        size_t count = 0;
        for (size_t at = journal.find(needle); at != std::string::npos; at = journal.find(needle, at + 1))
        {
            ++count;
        }
        return count;
    }

private:
    FakeModule(const std::string& path, int) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr)
        {
            throw std::runtime_error("cannot load " + path + ": " + dlerror());
        }
        Reset();
    }

    void* handle_;
};

} // namespace tessan_test
