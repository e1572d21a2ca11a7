// The dispatcher's operations: starting providers, contexts, handshake steps and data reaching the right
// provider, the checks of handles and entry points, and the one-line failure texts cut to the caller's
// buffer.

#include <functional>
#include <thread>

#include "TessanTestSupport.h"

namespace
{

using namespace tessan_test;

// A recognisable non-null value that is passed as a window and never dereferenced here. The fakes'
// journals show only whether a window arrived, as "window" or "nowindow".
void* const WINDOW = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234));

// Gives each test its own directory, registry file and dispatcher with five fake providers. Tests
// drive the dispatcher through d_ and then read the fakes' journals to see which provider was
// called and with what arguments.
class TessanOperations : public ::testing::Test
{
protected:
    // Runs before each test body. The registry must be written before the dispatcher starts from
    // it, and the journals are cleared last.
    void SetUp() override
    {
        // Alpha is the one provider with a settings file of its own, so a test can tell a
        // filled-in default from an empty string. These tests compare the path only as text.
        alphaIni_ = dir_ / "alpha.ini";
        const std::string settings = dir_ / "tessan.ini";
        // Each row holds an entry name, a module and a settings file. The tests look providers up
        // by other names, such as FakeAlpha for the entry Alpha.
        WriteFile(settings, RegistryIni({
                                {"Alpha", FakeModuleSetting("tessan_fake_alpha"), alphaIni_},
                                {"Beta", FakeModuleSetting("tessan_fake_beta"), ""},
                                {"Sign", FakeModuleSetting("tessan_fake_sign"), ""},
                                {"Two", FakeModuleSetting("tessan_fake_version0"), ""},
                                {"Ssl", FakeModuleSetting("tessan_fake_signalssl"), ""},
                            }));
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // dispatcher that did not start.
        ASSERT_EQ(d_.Start(settings, nullptr, 0, WINDOW), 1);
        // Drops whatever starting the dispatcher put in the journals, so that the exact counts in
        // the tests cover only their own calls.
        alpha_.Reset();
        beta_.Reset();
        sign_.Reset();
    }

    // Starts a provider by name with empty settings. A provider that is already running gives back
    // the same handle, so the tests also use this as a plain lookup. A failure is reported with
    // the provider's text, but the test goes on with a null handle, because a fatal assertion
    // can't be used in a function that returns a value.
    CryptoProviderHandle Start(const char* name)
    {
        char error[256] = "";
        CryptoProviderHandle handle = d_.InitByName(name, "", error, sizeof error);
        EXPECT_NE(handle, nullptr) << name << ": " << error;
        return handle;
    }
    // Opens a context with fixed arguments, of which 4 and 2 and the settings show up in the
    // fakes' journals. The result is not checked here and the error text is dropped, so a caller
    // that needs the context has to check for null.
    CryptoContext NewContext(CryptoProviderHandle handle, const char* settings = "")
    {
        char error[256] = "";
        return d_.CPDAPI_NewCryptoContext(handle, 4, 9, 1, 1, nullptr, 2, nullptr, nullptr, settings, nullptr,
                                          0, nullptr, nullptr, error, sizeof error);
    }
    // Sends data through one provider in either direction and returns the output as a string. It
    // expects the result 2, which means success for these two calls; 1 is their failure.
    std::string Encrypt(CryptoProviderHandle handle, CryptoContext context, const std::string& data,
                        bool decrypt = false)
    {
        void* out = nullptr;
        uint32_t length = 0;
        char error[256] = "";
        // Both entries have the same signature, so one call below serves both directions.
        const auto fn = decrypt ? d_.CPDAPI_DeCryptData : d_.CPDAPI_EnCryptData;
        const int32_t r = fn(handle, context, data.data(), static_cast<uint32_t>(data.size()), &out, &length,
                             nullptr, 0, nullptr, nullptr, error, sizeof error);
        EXPECT_EQ(r, 2) << error;
        // The bytes are copied before the block is freed. The explicit length keeps embedded zero
        // bytes, and a null block gives an empty string.
        std::string result(static_cast<const char*>(out), out != nullptr ? length : 0);
        // The block goes back through the handle of the provider that produced it. No error text
        // is wanted, hence the null buffer of size 0.
        d_.CPDAPI_FreeMemory(handle, out, nullptr, 0, nullptr, nullptr, nullptr, 0);
        return result;
    }

    // Declared first because the initialiser of d_ uses it; members are destroyed in reverse
    // order, so the directory outlives the dispatcher copy and the fakes.
    TempDir dir_;
    // Alpha's settings path, filled in by SetUp and expected wherever a test passes empty settings
    // for Alpha.
    std::string alphaIni_;
    // The dispatcher under test, placed in a subdirectory of the test's own directory.
    DispatcherCopy d_{dir_ / "bin"};
    // The fakes are named like the modules in the registry rows, so their journals are those of
    // the providers the dispatcher calls.
    FakeModule alpha_{"tessan_fake_alpha"};
    FakeModule beta_{"tessan_fake_beta"};
    FakeModule sign_{"tessan_fake_sign"};
};

// Computes what the fakes should return. Alpha uses the key 21 and Beta 22, the same numbers as
// their ids. With 21, 'f' (0x66) becomes 's' (0x73); with 22 it becomes 'p' (0x70), so data sent
// to the wrong provider shows. Applying the same key twice restores the input.
std::string Xor(std::string data, int key)
{
    for (char& c : data)
    {
        // The XOR is done in int, so the result is cast back to char.
        c = static_cast<char>(c ^ key);
    }
    return data;
}

// Keeps two providers and a context of each open side by side, so that a call sent to the wrong
// one appears in the wrong journal, greeting or key.
TEST_F(TessanOperations, ContextsHandshakesAndDataReachTheRightProvider)
{
    CryptoProviderHandle alpha = Start("FakeAlpha");
    // The lower-case spelling also checks that names are matched without regard to case.
    CryptoProviderHandle beta = Start("fakebeta");
    ASSERT_NE(alpha, beta);
    CryptoContext a = NewContext(alpha);
    CryptoContext b = NewContext(beta);
    // Fatal, because the steps below hand both contexts to the providers.
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Each provider gets its own handle first, and its own settings file for an empty one.
    EXPECT_EQ(alpha_.LastHandle(), alpha);
    EXPECT_EQ(beta_.LastHandle(), beta);
    // Empty settings were passed in both cases. Alpha's registry path is filled in, while Beta has
    // none, so its settings stay empty.
    EXPECT_EQ(alpha_.Count("NewCryptoContext(4,2," + alphaIni_ + ")"), 1u);
    EXPECT_EQ(beta_.Count("NewCryptoContext(4,2,)"), 1u);
    // The count is read straight from the provider record behind the handle. It covers this
    // provider only: Beta's context is not in it.
    EXPECT_EQ(alpha->OpenContexts, 1);

    // Handshake: the first step sends and asks for the peer's block, the peer's ACK completes it.
    for (auto [handle, context, hello] :
         {std::tuple{alpha, a, "HELLO FakeAlpha"}, std::tuple{beta, b, "HELLO FakeBeta"}})
    {
        void* out = nullptr;
        uint32_t length = 0;
        char error[128] = "";
        // No input is given on the first step, so the provider can only greet and ask for more.
        // The two flags come back combined in one value.
        EXPECT_EQ(d_.CPDAPI_HandShake(handle, context, nullptr, nullptr, 0, &out, &length, nullptr, 0,
                                      nullptr, nullptr, error, sizeof error),
                  CRYPTO_HANDSHAKE_SEND_OUTPUT | CRYPTO_HANDSHAKE_NEED_INPUT);
        EXPECT_EQ(std::string(static_cast<const char*>(out), length), hello);
        // The greeting is released before out is reused by the next step.
        d_.CPDAPI_FreeMemory(handle, out, nullptr, 0, nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(d_.CPDAPI_HandShake(handle, context, nullptr, "ACK", 3, &out, &length, nullptr, 0, nullptr,
                                      nullptr, error, sizeof error),
                  CRYPTO_HANDSHAKE_COMPLETE);
        // The same context gets a wrong answer after it has completed, which must fail with the
        // provider's own text.
        EXPECT_EQ(d_.CPDAPI_HandShake(handle, context, nullptr, "NAK", 3, &out, &length, nullptr, 0, nullptr,
                                      nullptr, error, sizeof error),
                  CRYPTO_HANDSHAKE_ERROR);
        // Dropping the first 6 characters, "HELLO ", leaves the provider's name, so Alpha's text
        // is "FakeAlpha did not get ACK".
        EXPECT_EQ(std::string(error), std::string(hello).substr(6) + " did not get ACK");
    }

    // The length is given because the data has a zero byte inside: 5 + 1 + 4 + 1 + 6 = 17 bytes.
    // Cutting at the zero or mishandling 0xff would change the result.
    const std::string frame("frame\0with\xff bytes", 17);
    EXPECT_EQ(Encrypt(alpha, a, frame), Xor(frame, 21));
    EXPECT_EQ(Encrypt(beta, b, frame), Xor(frame, 22));
    EXPECT_EQ(Encrypt(alpha, a, Xor(frame, 21), true), frame);
    // Empty input is not answered by the dispatcher itself: the provider is still called, with
    // length 0, as the journal shows below.
    EXPECT_EQ(Encrypt(beta, b, "", true), "");
    // Each journal must hold its own provider's calls with the full 17 bytes.
    EXPECT_EQ(alpha_.Count("EnCryptData(17)"), 1u);
    EXPECT_EQ(alpha_.Count("DeCryptData(17)"), 1u);
    EXPECT_EQ(beta_.Count("EnCryptData(17)"), 1u);
    EXPECT_EQ(beta_.Count("DeCryptData(0)"), 1u);

    // Context parameters and key handlers go to the provider of the handle.
    char error[128] = "";
    EXPECT_EQ(d_.CPDAPI_SetContextParam(beta, b, 1, 2052, nullptr, nullptr, error, sizeof error), 1);
    EXPECT_EQ(beta_.Count("SetContextParam(1,2052)"), 1u);
    EXPECT_EQ(d_.CPDAPI_GetContextParam(alpha, a, 3, nullptr, nullptr, error, sizeof error), 2103);
    EXPECT_EQ(d_.CPDAPI_SetKeyHandler(alpha, 2, nullptr, nullptr, nullptr, 0, nullptr, error, sizeof error),
              1);
    EXPECT_EQ(alpha_.Count("SetKeyHandler(2)"), 1u);
    // The same entry must be absent from the other journal, which rules out a call sent to both
    // providers.
    EXPECT_EQ(beta_.Count("SetKeyHandler(2)"), 0u);

    EXPECT_EQ(d_.CPDAPI_FreeCryptoContext(alpha, a, nullptr, 0, nullptr, nullptr, error, sizeof error), 1);
    EXPECT_EQ(alpha->OpenContexts, 0);
    // A context the provider refuses to free leaves the count as it is, never below 0.
    EXPECT_EQ(d_.CPDAPI_FreeCryptoContext(alpha, b, nullptr, 0, nullptr, nullptr, error, sizeof error), 0);
    // Context b belongs to Beta but was handed to Alpha. The text comes from Alpha itself, so the
    // dispatcher had passed the call on.
    EXPECT_STREQ(error, "FakeAlpha got a wrong context");
    EXPECT_EQ(alpha->OpenContexts, 0);
    // A null context is freed without asking the provider.
    alpha_.Reset();
    EXPECT_EQ(d_.CPDAPI_FreeCryptoContext(alpha, nullptr, nullptr, 0, nullptr, nullptr, error, sizeof error),
              1);
    // The journal was cleared just before, so an empty one shows that the provider was not called.
    EXPECT_EQ(alpha_.Journal(), "");
}

// A provider is initialised on its first start only; later starts, by name in another case or by
// id, give the same record without a second InitializeLib.
TEST_F(TessanOperations, ProviderStartsOnceWithTheDispatchersDefaults)
{
    CryptoProviderHandle first = Start("FakeAlpha");
    CryptoProviderHandle second = Start("FAKEALPHA");
    EXPECT_EQ(first, second);
    // Empty settings file: the provider's own; no window: the dispatcher's.
    EXPECT_EQ(alpha_.Count("InitializeLib(9,1,1,window,0," + alphaIni_ + ")"), 1u);
    // Searches again from one character past the first match. This finds a second start whatever
    // its arguments, which the exact text counted above would not.
    EXPECT_EQ(alpha_.Journal().find("InitializeLib", alpha_.Journal().find("InitializeLib") + 1),
              std::string::npos);
    EXPECT_EQ(first->Initialized, 1);

    char error[128] = "";
    // Starts Beta by id with explicit values. The 5 and given.ini must reach the provider
    // unchanged, while the null window is still replaced by the dispatcher's.
    CryptoProviderHandle byId =
        d_.CPDAPI_InitCryptoProviderById(22, 9, 1, 1, nullptr, 5, nullptr, nullptr, "given.ini", nullptr, 0,
                                         nullptr, nullptr, error, sizeof error);
    // The later start by name passes empty settings, yet it gets the running provider back and
    // does not restart it with them.
    EXPECT_EQ(byId, Start("FakeBeta"));
    EXPECT_EQ(beta_.Count("InitializeLib(9,1,1,window,5,given.ini)"), 1u);

    // A provider that refuses to start: null, its text, not started.
    CryptoProviderHandle refused = d_.InitByName("FakeSign", "refuse.ini", error, sizeof error);
    EXPECT_EQ(refused, nullptr);
    EXPECT_STREQ(error, "FakeSign refuses to start");
    // Preset to -1, so the 0 expected below must have been written by the call.
    int32_t initialized = -1;
    // The result 1 says that the provider is installed; whether it is running comes back
    // separately through the flag.
    EXPECT_EQ(d_.CPDAPI_IsCryptoProviderSupported("FakeSign", &initialized, nullptr, 0), 1);
    EXPECT_EQ(initialized, 0);
}

// Two races: several threads starting one provider, then several threads changing its context
// count.
TEST_F(TessanOperations, ConcurrentStartsCallTheProviderOnce)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so no element moves while they run, and each thread writes
    // only its own element.
    std::vector<CryptoProviderHandle> handles(8, nullptr);
    for (size_t i = 0; i < handles.size(); ++i)
    {
        // The index is captured by value, since the loop changes it while earlier threads may
        // still be running.
        threads.emplace_back([this, &handles, i] { handles[i] = d_.InitByName("FakeBeta"); });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    for (CryptoProviderHandle h : handles)
    {
        // Equal handles alone would also hold if every start had failed; the journal count below
        // shows that the provider really was started, and once.
        EXPECT_EQ(h, handles[0]);
    }
    EXPECT_EQ(beta_.Count("InitializeLib(9,1,1,window,0,)"), 1u);

    // Contexts made and freed on many threads at once keep an exact count.
    threads.clear();
    // Eight threads open and free 50 contexts each, 400 pairs in all. A single lost update of the
    // count would leave it different from 0 at the end.
    for (int i = 0; i < 8; ++i)
    {
        threads.emplace_back(
            [this, &handles]
            {
                for (int k = 0; k < 50; ++k)
                {
                    CryptoContext c = NewContext(handles[0]);
                    d_.CPDAPI_FreeCryptoContext(handles[0], c, nullptr, 0, nullptr, nullptr, nullptr, 0);
                }
            });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(handles[0]->OpenContexts, 0);
}

// Covers a provider that was never started, a normal stop followed by a restart, and the providers
// that stay running whatever is asked.
TEST_F(TessanOperations, DeInitialisation)
{
    char error[160] = "";
    // Never started: 0 and no text.
    EXPECT_EQ(
        d_.CPDAPI_DeInitCryptoProviderByName("FakeAlpha", nullptr, 0, nullptr, nullptr, error, sizeof error),
        0);
    EXPECT_STREQ(error, "");

    CryptoProviderHandle alpha = Start("FakeAlpha");
    EXPECT_EQ(
        d_.CPDAPI_DeInitCryptoProviderByName("FakeAlpha", nullptr, 9, nullptr, nullptr, error, sizeof error),
        1);
    // The 9 passed to the dispatcher arrives at the provider; the stop by id below does the same
    // with 4.
    EXPECT_EQ(alpha_.Count("UninitializeLib(9)"), 1u);
    // The record stays readable after a stop: only its flag changes, and the same handle is used
    // again on restart.
    EXPECT_EQ(alpha->Initialized, 0);
    // Started again after it.
    EXPECT_EQ(Start("FakeAlpha"), alpha);
    EXPECT_EQ(d_.CPDAPI_DeInitCryptoProviderById(21, nullptr, 4, nullptr, nullptr, error, sizeof error), 1);
    EXPECT_EQ(alpha_.Count("UninitializeLib(4)"), 1u);

    // The providers that are never de-initialised: by id 2, and the older SignalCom provider by name.
    CryptoProviderHandle two = Start("FakeVersion0");
    CryptoProviderHandle ssl = Start("SignalComSSLPro");
    // The result is 1 as for a real stop, so the result alone doesn't tell whether the provider
    // ended. The Initialized flags checked below do.
    EXPECT_EQ(d_.CPDAPI_DeInitCryptoProviderById(2, nullptr, 0, nullptr, nullptr, error, sizeof error), 1);
    EXPECT_EQ(d_.CPDAPI_DeInitCryptoProviderByName("SignalComSSLPro", nullptr, 0, nullptr, nullptr, error,
                                                   sizeof error),
              1);
    EXPECT_EQ(two->Initialized, 1);
    EXPECT_EQ(ssl->Initialized, 1);
    EXPECT_EQ(two->Version, 0);
}

// Questions about providers by name, id and handle, then the functions bound for each kind of
// provider. Several steps rely on which providers have been started so far.
TEST_F(TessanOperations, AskingAboutProviders)
{
    // Filled beforehand, so a call that left the buffer alone would be noticed.
    char error[160] = "junk";
    // A null name: -1 and an empty buffer.
    EXPECT_EQ(d_.CPDAPI_GetProviderId(nullptr, nullptr, 0, nullptr, nullptr, error, sizeof error), -1);
    EXPECT_STREQ(error, "");
    // Alpha has not been started yet: its id, like the usage mode, version and name asked for
    // below, is available for a provider that isn't running.
    EXPECT_EQ(d_.CPDAPI_GetProviderId("fakealpha", nullptr, 0, nullptr, nullptr, error, sizeof error), 21);
    EXPECT_EQ(d_.CPDAPI_GetProviderUsageMode("FakeSign", nullptr, 0, nullptr, nullptr, error, sizeof error),
              1);
    EXPECT_EQ(d_.CPDAPI_GetProviderVersion("FakeVersion0", nullptr, 0, nullptr, nullptr, error, sizeof error),
              0);
    EXPECT_STREQ(d_.CPDAPI_GetProviderName(22, nullptr, 0, nullptr, nullptr, error, sizeof error),
                 "FakeBeta");

    // Whichever side is evaluated first, Alpha is running after this line, which the initialized
    // flag further down depends on.
    EXPECT_EQ(
        d_.CPDAPI_GetCryptoProviderHandle(21, nullptr, nullptr, 0, nullptr, nullptr, error, sizeof error),
        Start("FakeAlpha"));

    // The configurable flag: set for a provider with a configuration function, left as it was otherwise.
    char ini[8];
    char module[512];
    int32_t initialized = -1;
    // A value that is neither 0 nor 1, so a flag left untouched can be told from one that was set.
    int32_t configurable = 5;
    EXPECT_EQ(d_.CPDAPI_GetCryptoProviderInfo("FakeBeta", ini, sizeof ini, module, sizeof module,
                                              &initialized, &configurable, nullptr, 0, nullptr, nullptr,
                                              error, sizeof error),
              1);
    EXPECT_EQ(configurable, 5);
    // Asking for the name of provider 22 above did not start Beta.
    EXPECT_EQ(initialized, 0);
    EXPECT_EQ(std::string(module), FakeModulePath("tessan_fake_beta"));
    EXPECT_EQ(d_.CPDAPI_GetCryptoProviderInfo("FakeAlpha", ini, sizeof ini, module, sizeof module,
                                              &initialized, &configurable, nullptr, 0, nullptr, nullptr,
                                              error, sizeof error),
              1);
    EXPECT_EQ(configurable, 1);
    EXPECT_EQ(initialized, 1);
    // The buffer has 8 bytes, so a longer path is cut to its first 7 characters and a terminator,
    // and the call still returns 1.
    EXPECT_EQ(std::string(ini), alphaIni_.substr(0, 7));

    // The 7 is the provider's result, passed through unchanged.
    EXPECT_EQ(d_.CPDAPI_ConfigCryptoProvider("FakeAlpha", "", nullptr, nullptr, 0, nullptr, nullptr, error,
                                             sizeof error),
              7);
    // Empty settings are replaced by the provider's own file as on a start, but here the missing
    // window stays missing instead of becoming the dispatcher's.
    EXPECT_EQ(alpha_.Count("ConfigCryptoProvider(nowindow," + alphaIni_ + ")"), 1u);

    // Provider parameters, by name and by handle.
    void* value = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(d_.CPDAPI_GetProviderParamByHandle(Start("FakeBeta"), 1, &value, &size, error, sizeof error),
              1);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(d_.CPDAPI_SetProviderParam("FakeBeta", 3, nullptr, nullptr, nullptr, error, sizeof error), 1);
    EXPECT_EQ(beta_.Count("SetProviderParam(3)"), 1u);
    // The fake refuses parameter 5, and its result and text both reach the caller.
    EXPECT_EQ(d_.CPDAPI_SetProviderParam("FakeBeta", 5, nullptr, nullptr, nullptr, error, sizeof error), 0);
    EXPECT_STREQ(error, "FakeBeta refuses the parameter");

    // The sign provider's signing functions are bound; its cipher functions are not, though it exports them.
    void* signedData = nullptr;
    uint32_t signedLength = 0;
    EXPECT_EQ(d_.CPDAPI_SignData(Start("FakeSign"), nullptr, "abc", 3, &signedData, &signedLength, nullptr, 0,
                                 nullptr, nullptr, error, sizeof error),
              1);
    EXPECT_EQ(d_.CPDAPI_IsDataSigned(Start("FakeSign"), nullptr, "abc", 3, nullptr, 0, nullptr, nullptr,
                                     error, sizeof error),
              1);
    EXPECT_EQ(sign_.Count("SignData(3)"), 1u);
    // Read from the record: an entry that is not bound is null, and calling it gives the "not
    // support function" text tested below.
    EXPECT_EQ(Start("FakeSign")->EnCryptData, nullptr);
    EXPECT_NE(Start("FakeAlpha")->Random, nullptr);
    EXPECT_EQ(
        d_.CPDAPI_Random(Start("FakeAlpha"), nullptr, 0, nullptr, nullptr, nullptr, 0, error, sizeof error),
        4);

    // The dispatcher's own heap.
    void* block = d_.CPD_AllocMemory(4);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abcd", 4);
    // Growing from 4 to 4096 bytes may move the block, so the returned pointer replaces the old
    // one and the first 4 bytes must have survived.
    block = d_.CPD_ReallocMemory(block, 4096, nullptr, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "abcd", 4), 0);
    d_.CPD_FreeMemory(block, nullptr);
}

// Every failure: its result and its one line, whole in a large buffer, cut in a small one, nothing
// without one.
TEST_F(TessanOperations, EveryFailureWritesItsOneLineCutToTheBuffer)
{
    // Three running providers with different gaps: Sign has no cipher functions, Alpha and Beta
    // have no signing functions, and Beta has no configuration dialog.
    CryptoProviderHandle sign = Start("FakeSign");
    CryptoProviderHandle alpha = Start("FakeAlpha");
    CryptoProviderHandle beta = Start("FakeBeta");
    // A record that is no registered provider: a copy of one, and a zeroed one (marker 0).
    CryptoProviderRecord copy = *alpha;
    // Its marker is 0, the second way in which a record can fail to be a provider.
    CryptoProviderRecord zeroed{};
    // It has the same contents as Alpha's record but another address. That it is refused shows
    // that matching contents are not enough to be accepted as a provider.
    CryptoProviderHandle foreign = &copy;

    void* out = nullptr;
    uint32_t length = 0;
    int32_t mode = 0;
    using Call = std::function<intptr_t(char*, uint32_t)>;
    // One failing call with what it must return and write.
    struct Case
    {
        const char* what;
        // Takes the buffer and its size, so that the same failure can be run with several buffers.
        Call call;
        // Wide enough for both the integer results and the handles or blocks returned as pointers;
        // a null pointer becomes 0.
        intptr_t result;
        std::string text;
    };
    auto& d = d_;
    // The failure value depends on the function: 0 for most, -1 for questions whose valid answers
    // include 0, such as the version above, and 1 for handshakes and data, where 2 is the data
    // calls' success. The texts are compared exactly, including quotes and full stops, which
    // differ between functions.
    const std::vector<Case> cases = {
        {"init unknown name",
         [&](char* e, uint32_t n) { return reinterpret_cast<intptr_t>(d.InitByName("Nobody", "", e, n)); }, 0,
         "Can't initialize crypto provider \"Nobody\" because it not installed"},
        {"init unknown id",
         [&](char* e, uint32_t n)
         {
             return reinterpret_cast<intptr_t>(d.CPDAPI_InitCryptoProviderById(
                 99, 9, 1, 1, nullptr, 0, nullptr, nullptr, "", nullptr, 0, nullptr, nullptr, e, n));
         },
         0, "Can't initialize crypto provider with identifier \"99\" because it not installed"},
        {"deinit unknown name",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_DeInitCryptoProviderByName("Nobody", nullptr, 0, nullptr, nullptr, e, n); },
         0, "Can't initialize crypto provider \"Nobody\" because it not installed"},
        {"deinit unknown id",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_DeInitCryptoProviderById(99, nullptr, 0, nullptr, nullptr, e, n); },
         0, "Can't uninitialize crypto provider with identifier \"99\" because it not installed"},
        {"handle unknown id",
         [&](char* e, uint32_t n)
         {
             // This text has no quotes around the number and ends in a full stop, unlike the other
             // texts about an unknown id.
             return reinterpret_cast<intptr_t>(
                 d.CPDAPI_GetCryptoProviderHandle(99, nullptr, nullptr, 0, nullptr, nullptr, e, n));
         },
         0, "Provider with identifier 99 not supported."},
        {"info unknown",
         [&](char* e, uint32_t n)
         {
             int32_t flag = 0;
             // Null buffers of size 0 are passed for the settings and the module; the unknown name
             // is what makes the call fail.
             return d.CPDAPI_GetCryptoProviderInfo("Nobody", nullptr, 0, nullptr, 0, &flag, &flag, nullptr, 0,
                                                   nullptr, nullptr, e, n);
         },
         0, "Crypto provider \"Nobody\" not installed"},
        {"config unknown",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_ConfigCryptoProvider("Nobody", "", nullptr, nullptr, 0, nullptr, nullptr, e, n); },
         0, "Crypto provider \"Nobody\" not installed"},
        {"config without dialog",
         [&](char* e, uint32_t n) {
             return d.CPDAPI_ConfigCryptoProvider("FakeBeta", "", nullptr, nullptr, 0, nullptr, nullptr, e,
                                                  n);
         },
         0, "Crypto provider \"FakeBeta\" can not be configured"},
        // The provider's own text reaches the caller.
        {"config refused by the provider",
         [&](char* e, uint32_t n)
         {
             // Kept in a named string so that the pointer from c_str() stays valid during the
             // call.
             const std::string refusing = dir_ / "refuse.ini";
             return d.CPDAPI_ConfigCryptoProvider("FakeAlpha", refusing.c_str(), nullptr, nullptr, 0, nullptr,
                                                  nullptr, e, n);
         },
         0, "FakeAlpha refuses the configuration"},
        {"id unknown",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_GetProviderId("Nobody", nullptr, 0, nullptr, nullptr, e, n); },
         -1, "Crypto provider \"Nobody\" not initialized"},
        {"usage unknown",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_GetProviderUsageMode("Nobody", nullptr, 0, nullptr, nullptr, e, n); },
         -1, "Crypto provider \"Nobody\" not initialized"},
        {"name unknown id",
         [&](char* e, uint32_t n) {
             return reinterpret_cast<intptr_t>(
                 d.CPDAPI_GetProviderName(99, nullptr, 0, nullptr, nullptr, e, n));
         },
         0, "Crypto provider 99 not initialized"},
        {"set param unknown",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_SetProviderParam("Nobody", 1, nullptr, nullptr, nullptr, e, n); },
         0, "Crypto provider not initialized"},
        {"get param by foreign handle",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_GetProviderParamByHandle(foreign, 1, nullptr, nullptr, e, n); },
         0, "Crypto provider not initialized"},
        {"set context param foreign",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_SetContextParam(foreign, nullptr, 1, 1, nullptr, nullptr, e, n); },
         0, "Crypto provider not initialized"},
        {"set context param missing",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_SetContextParam(sign, nullptr, 1, 1, nullptr, nullptr, e, n); },
         0, "Crypto provider \"FakeSign\" not support function [CPAPI_SetContextParam]"},
        {"get context param missing",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_GetContextParam(sign, nullptr, 1, nullptr, nullptr, e, n); },
         -1, "Crypto provider \"FakeSign\" not support function [CPAPI_GetContextParam]"},
        {"get context param foreign",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_GetContextParam(&zeroed, nullptr, 1, nullptr, nullptr, e, n); },
         -1, "Crypto provider not initialized"},
        {"handshake foreign",
         [&](char* e, uint32_t n)
         {
             // Failure here is 1, not 0, and is decided before the null context matters.
             return d.CPDAPI_HandShake(foreign, nullptr, nullptr, nullptr, 0, &out, &length, nullptr, 0,
                                       nullptr, nullptr, e, n);
         },
         1, "Crypto provider not initialized"},
        {"handshake missing",
         [&](char* e, uint32_t n)
         {
             return d.CPDAPI_HandShake(sign, nullptr, nullptr, nullptr, 0, &out, &length, nullptr, 0, nullptr,
                                       nullptr, e, n);
         },
         1, "Crypto provider \"FakeSign\" not support function [CPAPI_HandShake]"},
        {"encrypt marker 0",
         [&](char* e, uint32_t n) {
             // The data functions word a bad handle differently from the handshake: "Provider not
             // installed" instead of "Crypto provider not initialized". A zeroed record, a null
             // handle and a copied record all give it.
             return d.CPDAPI_EnCryptData(&zeroed, nullptr, "a", 1, &out, &length, nullptr, 0, nullptr,
                                         nullptr, e, n);
         },
         1, "Provider not installed"},
        {"encrypt null handle",
         [&](char* e, uint32_t n) {
             return d.CPDAPI_EnCryptData(nullptr, nullptr, "a", 1, &out, &length, nullptr, 0, nullptr,
                                         nullptr, e, n);
         },
         1, "Provider not installed"},
        {"encrypt missing",
         [&](char* e, uint32_t n) {
             // The handle is valid but the entry is not bound. The bracketed name starts with
             // CPAPI_, not with the CPDAPI_ of the function called here.
             return d.CPDAPI_EnCryptData(sign, nullptr, "a", 1, &out, &length, nullptr, 0, nullptr, nullptr,
                                         e, n);
         },
         1, "Crypto provider \"FakeSign\" not support function [CPAPI_EnCryptData]"},
        {"decrypt foreign",
         [&](char* e, uint32_t n) {
             return d.CPDAPI_DeCryptData(foreign, nullptr, "a", 1, &out, &length, nullptr, 0, nullptr,
                                         nullptr, e, n);
         },
         1, "Provider not installed"},
        {"decrypt missing",
         [&](char* e, uint32_t n) {
             return d.CPDAPI_DeCryptData(sign, nullptr, "a", 1, &out, &length, nullptr, 0, nullptr, nullptr,
                                         e, n);
         },
         1, "Crypto provider \"FakeSign\" not support function [CPAPI_DeCryptData]"},
        {"decrypt provider failure",
         [&](char* e, uint32_t n) {
             // Handle and entry are both fine, so the call gets through to Beta, which refuses the
             // null context itself. The dispatcher returns 1 with the provider's text.
             return d.CPDAPI_DeCryptData(beta, nullptr, "a", 1, &out, &length, nullptr, 0, nullptr, nullptr,
                                         e, n);
         },
         1, "FakeBeta got a wrong context"},
        {"sign foreign",
         [&](char* e, uint32_t n) {
             return d.CPDAPI_SignData(foreign, nullptr, "a", 1, &out, &length, nullptr, 0, nullptr, nullptr,
                                      e, n);
         },
         0, "Provider not installed"},
        {"sign missing",
         [&](char* e, uint32_t n) {
             // Alpha is running, but signing is not bound for it, so the failure is about the
             // function and not about the handle.
             return d.CPDAPI_SignData(alpha, nullptr, "a", 1, &out, &length, nullptr, 0, nullptr, nullptr, e,
                                      n);
         },
         0, "Crypto provider \"FakeAlpha\" not support function [CPAPI_SignData]"},
        {"check missing",
         [&](char* e, uint32_t n) {
             return d.CPDAPI_CheckData(alpha, nullptr, "a", 1, &out, &length, nullptr, 0, nullptr, nullptr, e,
                                       n);
         },
         0, "Crypto provider \"FakeAlpha\" not support function [CPAPI_CheckData]"},
        {"is signed missing",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_IsDataSigned(beta, nullptr, "a", 1, nullptr, 0, nullptr, nullptr, e, n); },
         0, "Crypto provider \"FakeBeta\" not support function [CPAPI_IsDataSigned]"},
        {"random missing",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_Random(sign, nullptr, 0, nullptr, nullptr, nullptr, 0, e, n); },
         0, "Crypto provider \"FakeSign\" not support function [CPAPI_Random]"},
        {"key handler foreign",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_SetKeyHandler(foreign, 1, nullptr, nullptr, nullptr, 0, nullptr, e, n); },
         0, "Crypto provider not initialized"},
        {"key handler missing",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_SetKeyHandler(sign, 1, nullptr, nullptr, nullptr, 0, nullptr, e, n); },
         0, "Crypto provider \"FakeSign\" not support function [CPAPI_SetKeyHandler]"},
        {"alloc foreign",
         [&](char* e, uint32_t n) {
             // The result is a pointer: null on failure, compared as 0.
             return reinterpret_cast<intptr_t>(
                 d.CPDAPI_AllocMemory(foreign, 8, nullptr, 0, nullptr, nullptr, e, n));
         },
         0, "Provider not installed"},
        {"realloc foreign",
         [&](char* e, uint32_t n)
         {
             return reinterpret_cast<intptr_t>(
                 d.CPDAPI_ReallocMemory(foreign, nullptr, 8, nullptr, 0, nullptr, nullptr, e, n));
         },
         0, "Provider not installed"},
        {"free foreign",
         [&](char* e, uint32_t n)
         {
             d.CPDAPI_FreeMemory(foreign, nullptr, nullptr, 0, nullptr, nullptr, e, n);
             // Freeing returns nothing, so a constant 0 stands in for the result and only the text
             // is really checked.
             return intptr_t{0};
         },
         0, "Provider not installed"},
        {"verify mode missing",
         [&](char* e, uint32_t n) { return d.CPDAPI_SetCertificateVerifyMode(alpha, 1, e, n); }, 0,
         "Crypto provider \"FakeAlpha\" not support function [CPAPI_SetCertificateVerifyMode]"},
        {"reload foreign",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_ReloadCertificates(foreign, nullptr, 0, nullptr, nullptr, e, n); },
         0, "Can't find provider by handle"},
        {"reload missing",
         [&](char* e, uint32_t n)
         { return d.CPDAPI_ReloadCertificates(alpha, nullptr, 0, nullptr, nullptr, e, n); },
         0, "Crypto provider \"FakeAlpha\" not support function [CPAPI_ReloadCertificates]"},
    };
    // Each failure is run four times with different buffers, so a case must not change state that
    // a later run or a later case depends on.
    for (const Case& c : cases)
    {
        char whole[256];
        // The filler shows up in the comparison if the call writes nothing or too little, and the
        // final zero bounds the string in that case.
        std::memset(whole, '#', sizeof whole);
        whole[sizeof whole - 1] = '\0';
        EXPECT_EQ(c.call(whole, sizeof whole), c.result) << c.what;
        EXPECT_EQ(std::string(whole), c.text) << c.what;

        char cut[10];
        std::memset(cut, '#', sizeof cut);
        EXPECT_EQ(c.call(cut, sizeof cut), c.result) << c.what;
        // At most 9 characters and the terminator fit in 10 bytes, so "Provider not installed"
        // becomes "Provider " with its trailing space.
        EXPECT_EQ(std::string(cut), c.text.substr(0, sizeof cut - 1)) << c.what;

        char none[4] = "abc";
        // Size 0 means that there is no buffer even though the pointer is valid: "abc" must stay
        // as it is, while the result is the same as before.
        EXPECT_EQ(c.call(none, 0), c.result) << c.what;
        EXPECT_STREQ(none, "abc") << c.what;
        // A null buffer must be ignored even with a size that claims room for text.
        EXPECT_EQ(c.call(nullptr, 100), c.result) << c.what;
    }

    // Failures without a text, by the system's table: invalid handles of contexts and certificates.
    char error[64] = "junk";
    // The text is emptied rather than left alone: "junk" must be gone although there is no
    // message.
    EXPECT_EQ(d_.CPDAPI_NewCryptoContext(foreign, 4, 9, 1, 1, nullptr, 2, nullptr, nullptr, "", nullptr, 0,
                                         nullptr, nullptr, error, sizeof error),
              nullptr);
    EXPECT_STREQ(error, "");
    std::strcpy(error, "junk");
    EXPECT_EQ(
        d_.CPDAPI_FreeCryptoContext(&zeroed, nullptr, nullptr, 0, nullptr, nullptr, error, sizeof error), 0);
    EXPECT_STREQ(error, "");
    std::strcpy(error, "junk");
    // Unlike the two calls above, the certificate mode calls leave the buffer untouched on these
    // failures, so the "junk" put back just before is still there below.
    EXPECT_EQ(d_.CPDAPI_SetCertificateVerifyMode(foreign, 1, error, sizeof error), 0);
    // Alpha is a valid provider without this function. Reading the mode fails silently, whereas
    // setting it on Alpha writes the "not support function" text in the cases above.
    EXPECT_EQ(d_.CPDAPI_GetCertificateVerifyMode(alpha, &mode, error, sizeof error), 0);
    EXPECT_STREQ(error, "junk");
    EXPECT_EQ(d_.CPDAPI_GetErrorCode(alpha), 0);
    EXPECT_EQ(d_.CPDAPI_GetErrorInfo(foreign, nullptr, nullptr), nullptr);
    // A null block is not handed to the provider.
    d_.CPDAPI_FreeMemory(alpha, nullptr, nullptr, 0, nullptr, nullptr, error, sizeof error);
    // Counted over the whole test: none of the frees above, with a foreign handle or a null block,
    // reached Alpha.
    EXPECT_EQ(alpha_.Count("FreeMemory"), 0u);
}

// Handles kept by a caller after the dispatcher has ended must be turned down with the usual text,
// not followed.
TEST_F(TessanOperations, HandlesOfAnEndedDispatcherAreRefused)
{
    CryptoProviderHandle alpha = Start("FakeAlpha");
    CryptoContext context = NewContext(alpha);
    // Ends the dispatcher while a provider is running and has an open context. From here on alpha
    // is only a pointer value and must not be dereferenced by the test.
    d_.CPDAPI_UninitializeLib(nullptr, 0, nullptr, nullptr);
    // The record is gone; the stale handle is recognised without reading it.
    char error[64] = "";
    void* out = nullptr;
    uint32_t length = 0;
    // Both the handle and the context are stale. The handle is checked first, so the context never
    // reaches a provider.
    EXPECT_EQ(d_.CPDAPI_EnCryptData(alpha, context, "a", 1, &out, &length, nullptr, 0, nullptr, nullptr,
                                    error, sizeof error),
              1);
    EXPECT_STREQ(error, "Provider not installed");
}

// The entries handed out once stand for the checked calls: the same provider, the same answers; they are
// refused for a handle that is not a provider, and become stale when the dispatcher unloads a provider,
// after which the checked call refuses the freed handle.
TEST_F(TessanOperations, DataEntriesStandForTheCheckedCallsUntilAProviderIsUnloaded)
{
    CryptoProviderHandle alpha = Start("FakeAlpha");
    CryptoContext context = NewContext(alpha);
    CryptoDataEntries entries{};
    ASSERT_EQ(d_.CPDAPI_GetCryptoDataEntries(alpha, &entries), 1);
    // The entries are the provider's own function pointers, the same ones as in its record, so
    // calls through them bypass the dispatcher's checks.
    EXPECT_EQ(entries.EnCryptData, alpha->EnCryptData);
    EXPECT_EQ(entries.DeCryptData, alpha->DeCryptData);
    EXPECT_EQ(d_.CPDAPI_AreCryptoDataEntriesValid(&entries), 1);
    // 7 + 1 + 5 = 13 bytes, again with a zero byte inside.
    const std::string frame("entries\0frame", 13);
    void* out = nullptr;
    uint32_t length = 0;
    char error[64] = "";
    // The provider's entry takes no handle; apart from that the arguments and the result 2 are
    // those of the checked call.
    ASSERT_EQ(entries.EnCryptData(context, frame.data(), static_cast<uint32_t>(frame.size()), &out, &length,
                                  nullptr, 0, nullptr, nullptr, error, sizeof error),
              2);
    EXPECT_EQ(std::string(static_cast<const char*>(out), length), Xor(frame, 21));
    // A block made by a direct call is still released through the dispatcher, with the handle of
    // the provider that made it.
    d_.CPDAPI_FreeMemory(alpha, out, nullptr, 0, nullptr, nullptr, nullptr, 0);

    // Not a provider: nothing handed out, and empty entries are never valid.
    CryptoProviderRecord foreign{};
    // A non-zero marker alone does not make a record a provider: the request below must still be
    // refused.
    foreign.Marker = 1;
    CryptoDataEntries none{};
    // Takes over the generation of valid entries, so that the missing functions are what makes
    // this set invalid.
    none.Generation = entries.Generation;
    EXPECT_EQ(d_.CPDAPI_GetCryptoDataEntries(&foreign, &none), 0);
    EXPECT_EQ(none.EnCryptData, nullptr);
    EXPECT_EQ(d_.CPDAPI_AreCryptoDataEntriesValid(&none), 0);
    EXPECT_EQ(d_.CPDAPI_GetCryptoDataEntries(nullptr, &none), 0);
    EXPECT_EQ(d_.CPDAPI_AreCryptoDataEntriesValid(nullptr), 0);
    // A provider without a data entry gives none.
    CryptoProviderHandle sign = Start("FakeSign");
    // Sign is running, but its cipher functions are not bound, so there is nothing to hand out.
    EXPECT_EQ(d_.CPDAPI_GetCryptoDataEntries(sign, &none), 0);

    d_.CPDAPI_UninitializeLib(nullptr, 0, nullptr, nullptr);
    // The structure itself has not changed and still holds the old addresses. A caller has to ask
    // this before using kept entries, since the pointers alone don't show that the provider was
    // unloaded.
    EXPECT_EQ(d_.CPDAPI_AreCryptoDataEntriesValid(&entries), 0);
    EXPECT_EQ(d_.CPDAPI_GetCryptoDataEntries(alpha, &none), 0);
    // Falling back to the checked call with the old handle gives the ordinary failure, so a caller
    // with stale entries gets an error it can handle.
    EXPECT_EQ(d_.CPDAPI_EnCryptData(alpha, context, "a", 1, &out, &length, nullptr, 0, nullptr, nullptr,
                                    error, sizeof error),
              1);
    EXPECT_STREQ(error, "Provider not installed");
}

} // namespace
