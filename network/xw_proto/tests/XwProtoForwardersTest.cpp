// The transport's sign, provider and proxy functions as libxw_proto.so exports them under xw_ names:
// every one is in the library's dynamic symbol table, the default pickers are not, and calls through the
// loaded library reach the transport with their arguments in place.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include "testsupport/ElfExports.h"
#include "testsupport/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const std::vector<std::string> FORWARDED = {
    "check_data",
    "config_crypto_provider",
    "config_proxy_settings",
    "delete_crypto_sign_context",
    "get_cipher_crypto_provider",
    "get_crypto_provider_info",
    "get_default_cipher_crypto_provider",
    "get_default_sign_crypto_provider",
    "get_sign_crypto_provider",
    "init_crypto_sign_context",
    "is_crypto_provider_supported",
    "is_data_signed",
    "select_cipher_crypto_provider",
    "select_sign_crypto_provider",
    "set_cipher_crypto_provider",
    "set_sign_crypto_provider",
    "sign_data",
};

class XwProtoForwarders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_handle = dlopen(XW_PROTO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
    }
    void TearDown() override
    {
        if (m_handle != nullptr)
            dlclose(m_handle);
    }
    // A function of the loaded library or of the transport under it.
    template <typename Function>
    Function* Find(const std::string& name) const
    {
        return reinterpret_cast<Function*>(dlsym(m_handle, name.c_str()));
    }

    void* m_handle = nullptr;
    const testsupport::TempDir m_folder{"xwproto-forward"};
};

TEST_F(XwProtoForwarders, EveryForwardIsExportedAndTheDefaultPickersAreNot)
{
    const std::vector<std::string> exported = testsupport::ExportedSymbols(XW_PROTO_LIBRARY_PATH);
    ASSERT_FALSE(exported.empty());
    auto has = [&](const std::string& name)
    { return std::find(exported.begin(), exported.end(), name) != exported.end(); };
    for (const std::string& name : FORWARDED)
    {
        EXPECT_TRUE(has("xw_" + name)) << name;
        // The transport's function stays the transport's: the protocol library does not define it again.
        EXPECT_FALSE(has("xw_tcp_" + name)) << name;
    }
    EXPECT_FALSE(has("xw_set_default_cipher_crypto_provider"));
    EXPECT_FALSE(has("xw_set_default_sign_crypto_provider"));
}

TEST_F(XwProtoForwarders, CallsReachTheTransportWithTheirArguments)
{
    using GetName = int32_t(char*, uint32_t, const char*);
    using SetName = int32_t(const char*, const char*);
    using IsSigned = int32_t(void*, const void*, uint32_t, void*, int32_t, void*, void*, char*, int32_t);
    using InitSign = void*(uint16_t, uint16_t, uint16_t, const void*, void*, void*, int32_t, void*, void*, char*,
                           int32_t);
    using ConfigProxy = int32_t(void*, const char*, void*);
    auto* getSign = Find<GetName>("xw_get_sign_crypto_provider");
    auto* setSign = Find<SetName>("xw_set_sign_crypto_provider");
    auto* isSigned = Find<IsSigned>("xw_is_data_signed");
    auto* initSign = Find<InitSign>("xw_init_crypto_sign_context");
    auto* initSignTcp = Find<InitSign>("xw_tcp_init_crypto_sign_context");
    auto* configProxy = Find<ConfigProxy>("xw_config_proxy_settings");
    ASSERT_TRUE(getSign && setSign && isSigned && initSign && initSignTcp && configProxy);

    // A settings file without a sign provider: 0 and an empty name.
    const std::string file = m_folder.Write("client.ini", "[CryptoProvidersSettings]\nCipherCryptoProvider=Inerto\n");
    char name[64] = "stale";
    EXPECT_EQ(getSign(name, sizeof name, file.c_str()), 0);
    EXPECT_STREQ(name, "");

    // Storing one reaches the settings file; an empty name is not a choice.
    EXPECT_EQ(setSign("Inerto", file.c_str()), 1);
    const std::string text = testsupport::ReadFile(file);
    EXPECT_NE(text.find("SignCryptoProvider=Inerto"), std::string::npos) << text;
    EXPECT_EQ(setSign("", file.c_str()), 0);

    // The error buffer is where the transport writes its texts.
    char error[128] = {};
    EXPECT_EQ(isSigned(nullptr, "x", 1, nullptr, 0, nullptr, nullptr, error, sizeof error), 0);
    EXPECT_STREQ(error, "Wrong sign context handle info was set, sign contexts list is empty.");

    // The same refusal as the transport's own function, text for text.
    char viaProto[256] = {};
    char viaLink[256] = {};
    EXPECT_EQ(initSign(9, 1, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, viaProto, sizeof viaProto), nullptr);
    EXPECT_EQ(initSignTcp(9, 1, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, viaLink, sizeof viaLink), nullptr);
    EXPECT_NE(viaProto[0], '\0');
    EXPECT_STREQ(viaProto, viaLink);

    // Neither a record nor a settings file: nothing to show.
    EXPECT_EQ(configProxy(nullptr, nullptr, nullptr), 0);
}
} // namespace
