// What libtessan.so exports: exactly the dispatcher's C functions and the one function the system
// exports under its C++ name; nothing of the helpers compiled into it.

#include <algorithm>
#include <set>

#include "TessanTestSupport.h"

namespace
{

using namespace tessan_test;

// Reads the symbol names from the library named by TESSAN_LIBRARY and compares them with a fixed
// list in both directions. A helper that leaks out fails as unexpected, and an entry point that is
// no longer exported fails as missing, so adding or removing an export means editing the list too.
TEST(TessanExports, OnlyTheDispatcherFunctions)
{
    const std::vector<std::string> exported = ExportedSymbols(TESSAN_LIBRARY);
    // The set sorts the names and folds duplicates; std::set_difference needs both ranges in the
    // same order.
    const std::set<std::string> names(exported.begin(), exported.end());
    // Plain names are functions with C linkage. The last one is a mangled C++ name that also
    // encodes the parameter types, so changing the signature of CPDAPI_GetCryptoProviderHandle
    // changes the symbol and fails here.
    const std::set<std::string> expected = {
        "CPDAPI_InitializeLib",
        "CPDAPI_UninitializeLib",
        "CPDAPI_GetCryptoProviderName",
        "CPDAPI_SetCryptoProviderName",
        "CPDAPI_GetDefaultCipherCryptoProvider",
        "CPDAPI_GetDefaultSignCryptoProvider",
        "CPDAPI_InitCryptoProviderByName",
        "CPDAPI_InitCryptoProviderById",
        "CPDAPI_DeInitCryptoProviderByName",
        "CPDAPI_DeInitCryptoProviderById",
        "CPDAPI_IsCryptoProviderSupported",
        "CPDAPI_GetCryptoProviderInfo",
        "CPDAPI_ConfigCryptoProvider",
        "CPDAPI_GetProviderId",
        "CPDAPI_GetProviderUsageMode",
        "CPDAPI_GetProviderVersion",
        "CPDAPI_GetProviderName",
        "CPDAPI_SetProviderParam",
        "CPDAPI_GetProviderParam",
        "CPDAPI_SetProviderParamByHandle",
        "CPDAPI_GetProviderParamByHandle",
        "CPDAPI_NewCryptoContext",
        "CPDAPI_FreeCryptoContext",
        "CPDAPI_SetContextParam",
        "CPDAPI_GetContextParam",
        "CPDAPI_HandShake",
        "CPDAPI_EnCryptData",
        "CPDAPI_DeCryptData",
        "CPDAPI_GetCryptoDataEntries",
        "CPDAPI_AreCryptoDataEntriesValid",
        "CPDAPI_SignData",
        "CPDAPI_CheckData",
        "CPDAPI_IsDataSigned",
        "CPDAPI_Random",
        "CPDAPI_SetKeyHandler",
        "CPDAPI_AllocMemory",
        "CPDAPI_ReallocMemory",
        "CPDAPI_FreeMemory",
        "CPDAPI_SetCertificateVerifyMode",
        "CPDAPI_GetCertificateVerifyMode",
        "CPDAPI_ReloadCertificates",
        "CPDAPI_GetErrorCode",
        "CPDAPI_GetErrorDescription",
        "CPDAPI_GetErrorInfo",
        "CPDAPI_GetErrorParam",
        "CPD_AllocMemory",
        "CPD_ReallocMemory",
        "CPD_FreeMemory",
        "CPDAPI_SelectCipherCryptoProvider",
        "CPDAPI_SelectSignCryptoProvider",
        "CPDAPI_ConfigCryptoProviders",
        "_Z30CPDAPI_GetCryptoProviderHandleiPKcPviPS1_PiPcj",
    };
    // Names the library exports that the list lacks.
    std::vector<std::string> unexpected;
    std::set_difference(names.begin(), names.end(), expected.begin(), expected.end(),
                        std::back_inserter(unexpected));
    // The opposite difference: names on the list that the library lacks.
    std::vector<std::string> missing;
    std::set_difference(expected.begin(), expected.end(), names.begin(), names.end(),
                        std::back_inserter(missing));
    // The text after the check is evaluated only when the check fails, so front() is reached only
    // with at least one name. Only the first name in sorted order is shown.
    EXPECT_TRUE(unexpected.empty()) << "unexpected export " << unexpected.front();
    EXPECT_TRUE(missing.empty()) << "missing export " << (missing.empty() ? "" : missing.front());
}

} // namespace
