// The pass-through provider through the dispatcher, as the transport uses it: registered under its
// Windows-form module name, chosen as the default cipher provider, started, a context, a handshake that
// completes at once, and frames that come back unchanged.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TessanTestSupport.h"

namespace
{

using namespace tessan_test;

// Drives the provider through a private copy of the dispatcher, from a settings file to the
// release of the last object. The first test follows one connection: start, default provider,
// context, handshake, frames both ways, then release in reverse order, with one error buffer that
// must still be empty at the end. The second test starts the provider without an error buffer and
// expects it to stay uninitialised. The settings file has to be written before Start is given its
// path.
TEST(InertoDispatcher, ConnectionLifeThroughTheDispatcher)
{
    TempDir dir;
    // No file of this name is needed: the path reported further down must be INERTO_MODULE itself,
    // so the dispatcher has to find the real module from the Windows-form name.
    const std::string module = std::filesystem::path(INERTO_MODULE).parent_path().string() + "/inerto_pr.dll";
    const std::string settings = dir / "tessan.ini";
    WriteFile(settings, RegistryIni({{"Inerto", module, ""}},
                                    "[CryptoProvidersSettings]\r\nDefaultCipherCryptoProvider=Inerto\r\n"));
    DispatcherCopy d(dir / "bin");
    char error[256] = "";
    ASSERT_EQ(d.Start(settings, error, sizeof error), 1);
    ASSERT_STREQ(error, "");

    char name[32] = "";
    ASSERT_STREQ(d.CPDAPI_GetDefaultCipherCryptoProvider(name, sizeof name), "Inerto");
    // Uses the name the dispatcher has just returned, so the default setting and the registry
    // entry are tested as one chain.
    CryptoProviderHandle inerto = d.InitByName(name, "", error, sizeof error);
    ASSERT_NE(inerto, nullptr) << error;
    EXPECT_EQ(d.CPDAPI_GetProviderId(name, nullptr, 0, nullptr, nullptr, error, sizeof error), 7);
    // 2 is the cipher usage the provider reports as CRYPTO_PROVIDER_USAGE_CIPHER.
    EXPECT_EQ(inerto->UsageMode, 2);
    EXPECT_EQ(inerto->Version, 1);
    // The provider has no configuration dialog: the caller's configurable flag stays as it was.
    char ini[64];
    char path[512];
    int32_t initialized = 0;
    // 3 is neither of the usual flag values, so an untouched flag differs from one written as 0 or
    // 1.
    int32_t configurable = 3;
    ASSERT_EQ(d.CPDAPI_GetCryptoProviderInfo(name, ini, sizeof ini, path, sizeof path, &initialized,
                                             &configurable, nullptr, 0, nullptr, nullptr, error,
                                             sizeof error),
              1);
    EXPECT_EQ(configurable, 3);
    EXPECT_EQ(initialized, 1);
    EXPECT_EQ(std::string(path), std::filesystem::path(INERTO_MODULE).string());

    CryptoContext context =
        d.CPDAPI_NewCryptoContext(inerto, 4, 9, 1, 1, nullptr, 2, nullptr, nullptr, settings.c_str(), nullptr,
                                  0, nullptr, nullptr, error, sizeof error);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(context), 12345u);
    // The provider returns the same token for every context and counts nothing, so this count is
    // the dispatcher's own; it must fall back to 0 after the free.
    EXPECT_EQ(inerto->OpenContexts, 1);

    // The handshake completes on its first step: nothing to send, nothing to wait for.
    void* handshakeOut = nullptr;
    uint32_t handshakeLength = 0;
    EXPECT_EQ(d.CPDAPI_HandShake(inerto, context, nullptr, nullptr, 0, &handshakeOut, &handshakeLength,
                                 nullptr, 0, nullptr, nullptr, error, sizeof error),
              CRYPTO_HANDSHAKE_COMPLETE);
    EXPECT_EQ(handshakeLength, 0u);

    // Frames, one at a time and as a block, and an empty one, grow one output block of the provider.
    void* out = nullptr;
    // Largest length the block has held. The lengths run 7, 0, 3000, 7: the empty frame leaves 7
    // here, 3000 makes the provider grow the block, and the last frame fits without growth.
    uint32_t capacity = 0;
    // Explicit lengths keep the NUL bytes in the frames. The last literal is split so that the hex
    // escapes do not swallow the letters 'a' and 'bc' after them.
    for (const std::string& frame :
         {std::string("\x00\x05hello", 7), std::string(), std::string(3000, '\xA5'),
          std::string("\x00\x01"
                      "a\x00\x02"
                      "bc",
                      7)})
    {
        // In and out: the block's capacity going in, the number of bytes written coming back.
        uint32_t length = capacity;
        ASSERT_EQ(d.CPDAPI_EnCryptData(inerto, context, frame.data(), static_cast<uint32_t>(frame.size()),
                                       &out, &length, nullptr, 0, nullptr, nullptr, error, sizeof error),
                  2);
        ASSERT_EQ(length, frame.size());
        EXPECT_EQ(std::string(static_cast<const char*>(out), length), frame);
        capacity = std::max<uint32_t>(capacity, length);

        // Decryption writes into the same block, so its input is copied out first.
        std::string wire(static_cast<const char*>(out), length);
        // The encryption left the frame's length here; the full capacity has to be stated again.
        length = capacity;
        ASSERT_EQ(d.CPDAPI_DeCryptData(inerto, context, wire.data(), static_cast<uint32_t>(wire.size()), &out,
                                       &length, nullptr, 0, nullptr, nullptr, error, sizeof error),
                  2);
        EXPECT_EQ(std::string(static_cast<const char*>(out), length), frame);
    }
    // The block comes from the provider's heap and goes back through it, while the handle is still
    // initialised.
    d.CPDAPI_FreeMemory(inerto, out, nullptr, 0, nullptr, nullptr, error, sizeof error);

    EXPECT_EQ(d.CPDAPI_SetContextParam(inerto, context, 1, 2052, nullptr, nullptr, error, sizeof error), 1);
    EXPECT_EQ(d.CPDAPI_FreeCryptoContext(inerto, context, nullptr, 0, nullptr, nullptr, error, sizeof error),
              1);
    EXPECT_EQ(inerto->OpenContexts, 0);
    EXPECT_EQ(
        d.CPDAPI_DeInitCryptoProviderByName("Inerto", nullptr, 0, nullptr, nullptr, error, sizeof error), 1);
    d.CPDAPI_UninitializeLib(nullptr, 0, nullptr, nullptr);
    EXPECT_STREQ(error, "");
}

TEST(InertoDispatcher, AnInertoWithoutErrorBufferDoesNotStart)
{
    TempDir dir;
    // The registered name is in capitals this time, unlike the name in the first test.
    const std::string module = std::filesystem::path(INERTO_MODULE).parent_path().string() + "/INERTO_PR.DLL";
    const std::string settings = dir / "tessan.ini";
    WriteFile(settings, RegistryIni({{"Inerto", module, ""}}));
    DispatcherCopy d(dir / "bin");
    ASSERT_EQ(d.Start(settings), 1);
    // CPAPI_InitializeLib answers 0 when it has no error buffer to write to, and no handle comes
    // out of it.
    EXPECT_EQ(d.InitByName("Inerto", "", nullptr, 0), nullptr);
    // Starts at -1, so the 0 expected below must have been written by the call.
    int32_t initialized = -1;
    EXPECT_EQ(d.CPDAPI_IsCryptoProviderSupported("Inerto", &initialized, nullptr, 0), 1);
    EXPECT_EQ(initialized, 0);
}

} // namespace
