// The crypto-library provider through the dispatcher, as the transport finds it: registered under its
// Windows-form module name, started, its identity, and a context from the settings file that fails
// cleanly when the password store is not beside the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TessanTestSupport.h"

namespace
{

using namespace tessan_test;

TEST(MordalDispatcher, StartedByNameAndRefusingAContextWithoutTheStore)
{
    TempDir dir;
    const std::string module =
        std::filesystem::path(MORDAL32_PR_MODULE).parent_path().string() + "/mordal32_pr.DLL";
    const std::string settings = dir / "tessan.ini";
    WriteFile(settings, RegistryIni({{"Mordal32", module, ""}},
                                    "[CryptoProvidersSettings]\r\nDefaultCipherCryptoProvider=Mordal32\r\n"
                                    "[connect]\r\nuser-name=gate\r\nauth-name=server\r\n"));
    DispatcherCopy d(dir / "bin");
    char error[512] = "";
    ASSERT_EQ(d.Start(settings, error, sizeof error), 1) << error;
    char name[32] = "";
    ASSERT_STREQ(d.CPDAPI_GetDefaultCipherCryptoProvider(name, sizeof name), "Mordal32");
    CryptoProviderHandle mordal = d.InitByName(name, "", error, sizeof error);
    ASSERT_NE(mordal, nullptr) << error;
    EXPECT_EQ(d.CPDAPI_GetProviderId(name, nullptr, 0, nullptr, nullptr, error, sizeof error), 1);
    EXPECT_EQ(mordal->UsageMode, 2);
    EXPECT_EQ(mordal->Version, 1);

    CryptoContext context =
        d.CPDAPI_NewCryptoContext(mordal, 4, 9, 1, 1, nullptr, 2, nullptr, nullptr, settings.c_str(), nullptr,
                                  0, nullptr, nullptr, error, sizeof error);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(std::string(error).rfind("Failed to load library ", 0), 0u) << error;
    EXPECT_EQ(mordal->OpenContexts, 0);
    EXPECT_EQ(
        d.CPDAPI_DeInitCryptoProviderByName("Mordal32", nullptr, 0, nullptr, nullptr, error, sizeof error),
        1);
    d.CPDAPI_UninitializeLib(nullptr, 0, nullptr, nullptr);
}

} // namespace
