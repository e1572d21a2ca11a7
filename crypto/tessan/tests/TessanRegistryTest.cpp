// The dispatcher's registry: which [CryptoProviders] lines install a provider, the loader's checks and
// texts, the start and the end, the defaults and the provider choices, the crypto-library provider found
// beside the dispatcher.

#include <optional>

#include "TessanTestSupport.h"
#include "shlib/Cp1251Literal.h"

namespace
{

using namespace tessan_test;

// Fixture with one temporary folder and a dispatcher copy that is loaded on first use. Tests that
// need a registry that has never been started for every case load their own copies instead, since
// a copy that is already started does not read its settings again.
class TessanRegistry : public ::testing::Test
{
protected:
    // The path is the same on every call, so a second call in a test changes the file under a
    // dispatcher that is already running. Several tests depend on this.
    std::string Settings(const std::string& content)
    {
        const std::string path = dir_ / "tessan.ini";
        WriteFile(path, content);
        return path;
    }
    // A dispatcher copy of its own folder.
    DispatcherCopy& Dispatcher()
    {
        // Loading waits for the first call, so tests that bring their own copies never load this
        // one.
        if (!dispatcher_)
        {
            dispatcher_.emplace(dir_ / "bin");
        }
        return *dispatcher_;
    }
    // Returns the settings file path the dispatcher reports for a provider, or "(none)" when the
    // query does not return 1. The module's file path goes to the optional second argument, which
    // is left alone on failure.
    std::string Info(const char* name, std::string* module = nullptr)
    {
        // Both buffers start as "x", so a query that reports success without writing them yields
        // "x" and cannot pass for an empty path.
        char ini[512] = "x";
        char path[512] = "x";
        int32_t initialized = -1;
        int32_t configurable = -1;
        if (Dispatcher().CPDAPI_GetCryptoProviderInfo(name, ini, sizeof ini, path, sizeof path, &initialized,
                                                      &configurable, nullptr, 0, nullptr, nullptr, nullptr,
                                                      0) != 1)
        {
            return "(none)";
        }
        if (module != nullptr)
        {
            *module = path;
        }
        return ini;
    }

    // Declared before dispatcher_ and therefore destroyed after it: the library is closed while
    // the folder it was loaded from still has its owner.
    TempDir dir_;
    std::optional<DispatcherCopy> dispatcher_;
};

TEST_F(TessanRegistry, RegistryLinesThatInstallAndThatDoNot)
{
    struct Case
    {
        const char* line;
        bool installs;
    };
    // A line installs when its value reads as a nonzero decimal number: 2 and -1 count, 00 does
    // not, and 0x1 is not taken as hexadecimal 1. Blanks around the equals sign do no harm, while
    // a leading ; # ' or / switches the line off.
    const std::vector<Case> cases = {
        {"Alpha=1", true},   {"Alpha=2", true},    {"Alpha = 1", true}, {"Alpha=-1", true},
        {"Alpha=0", false},  {";Alpha=1", false},  {"#Alpha=1", false}, {"'Alpha=1", false},
        {"/Alpha=1", false}, {"Alpha", false},     {"Alpha=", false},   {"Alpha=abc", false},
        {"Alpha=00", false}, {"Alpha=0x1", false},
    };
    // The section is valid and the same in all cases, so a provider that is missing can only be
    // due to the registry line under test.
    const std::string section = "[Alpha]\r\nModule=" + FakeModuleSetting("tessan_fake_alpha") + "\r\n";
    for (const Case& c : cases)
    {
        // A new folder gives the case its own copy of the library, and with it an empty registry.
        // With a shared copy, the first start would decide the result of all later cases.
        TempDir folder;
        const std::string settings = folder / "tessan.ini";
        WriteFile(settings, std::string("[CryptoProviders]\r\n") + c.line + "\r\n" + section);
        DispatcherCopy dispatcher(folder / "bin");
        char error[256] = "";
        ASSERT_EQ(dispatcher.Start(settings, error, sizeof error), 1) << c.line;
        // The lookup goes by the name the module reports, FakeAlpha, and not by the registry key
        // Alpha.
        EXPECT_EQ(dispatcher.Supported("FakeAlpha"), c.installs) << c.line;
        // A line that installs nothing is not an error either: the start still returns 1 and
        // leaves the text empty.
        EXPECT_STREQ(error, "") << c.line;
    }
}

TEST_F(TessanRegistry, LoaderRefusesModulesThatBreakTheInterface)
{
    // The setting GARBAGE.DLL used at the end of the test maps to this file name. The file has to
    // exist so that the failure comes from loading it and not from looking for it.
    WriteFile(dir_ / "libgarbage.so", "not a module");
    const std::string settings = dir_ / "tessan.ini";
    struct Case
    {
        std::string module;       // Module= value; empty: no Module key
        const char* providerName; // name the module reports
        bool registered;
        std::string text; // the start's error text
    };
    const std::string v2 = FakeModuleSetting("tessan_fake_version2");
    const std::string usage = FakeModuleSetting("tessan_fake_badusage");
    // Protocol version 0 is accepted and 2 is refused. The texts about a module that was loaded
    // quote the Module= value as written, whereas the not-found text quotes the mapped file:
    // absent.dll in the settings becomes libabsent.so in the message.
    const std::vector<Case> cases = {
        {FakeModuleSetting("tessan_fake_version0"), "FakeVersion0", true, ""},
        {v2, "FakeVersion2", false,
         "Module \"" + v2 + "\": protocol version 2 not supported, current protocol version 1"},
        {usage, "FakeBadUsage", false, "Module \"" + usage + "\": wrong crypto-providers usage mode 5"},
        // A module without CPAPI_SetProviderParam is no provider; it leaves no text.
        {FakeModuleSetting("tessan_fake_noparam"), "FakeNoParam", false, ""},
        {dir_ / "absent.dll", "Absent", false,
         "Crypto-provider \"" + (dir_ / "libabsent.so") +
             "\" was not found. Re-adding with the correct file path will fix problem."},
        {"", "Nothing", false,
         "Wrong parameters in INI-file \"" + settings + "\". Is absent parameter \"Module\" in section [X]"},
    };
    for (const Case& c : cases)
    {
        TempDir folder;
        // X is both the registry key and the name of the section it leads to. The
        // missing-parameter text names this section, so the two have to stay in step with the
        // expected "[X]".
        WriteFile(settings, "[CryptoProviders]\r\nX=1\r\n[X]\r\n" +
                                (c.module.empty() ? "" : "Module=" + c.module + "\r\n"));
        DispatcherCopy dispatcher(folder / "bin");
        char error[512] = "";
        // A refused provider does not fail the start. The result stays 1, and only the error text
        // and the lookup show the refusal.
        ASSERT_EQ(dispatcher.Start(settings, error, sizeof error), 1) << c.module;
        EXPECT_EQ(dispatcher.Supported(c.providerName), c.registered) << c.module;
        EXPECT_EQ(error, c.text) << c.module;
    }

    // A file that is no module: the load fails with the system's code.
    TempDir folder;
    WriteFile(settings, "[CryptoProviders]\r\nX=1\r\n[X]\r\nModule=" + (dir_ / "GARBAGE.DLL") + "\r\n");
    DispatcherCopy dispatcher(folder / "bin");
    char error[512] = "";
    ASSERT_EQ(dispatcher.Start(settings, error, sizeof error), 1);
    // rfind with position 0 tests for a prefix only. The code and whatever follows it come from
    // the system, so they are left out of the comparison.
    EXPECT_EQ(std::string(error).rfind(
                  "Can't load crypto-provider module \"" + (dir_ / "GARBAGE.DLL") + "\". Error code ", 0),
              0u)
        << error;
}

// Every entry point of the record is bound when the module exports the function and the provider's usage
// mode calls for it (sign functions for usage 1 and 3, cipher functions for 2 and 3); null otherwise.
TEST_F(TessanRegistry, EntryPointsAreBoundAsTheUsageModeCallsFor)
{
    const std::string settings = Settings(RegistryIni({
        {"Sign", FakeModuleSetting("tessan_fake_sign"), ""},
        {"Alpha", FakeModuleSetting("tessan_fake_alpha"), ""},
        {"Both", FakeModuleSetting("tessan_fake_both"), ""},
    }));
    ASSERT_EQ(Dispatcher().Start(settings), 1);
    struct Case
    {
        int32_t id;
        const char* target;
        bool sign;
        bool cipher;
    };
    // The ids are the ones the fake modules report. The two flags restate the usage mode: sign
    // only is usage 1, cipher only is 2, both is 3.
    const Case cases[] = {{25, "tessan_fake_sign", true, false},
                          {21, "tessan_fake_alpha", false, true},
                          {30, "tessan_fake_both", true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        // The record is fetched by id straight after the start, without the test initialising the
        // provider, so the bindings checked here are already made by then.
        const CryptoProviderHandle record = Dispatcher().CPDAPI_GetCryptoProviderHandle(
            c.id, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0);
        ASSERT_NE(record, nullptr);
        // Opened separately to ask the module itself what it exports, which keeps the expectation
        // independent of what the dispatcher has bound.
        const FakeModule module(c.target);
        // Turns the Bound word of the function list into a yes or no for this provider. For
        // tessan_fake_sign a SIGN function gives true and a CIPHER function false, so the latter
        // must be null in the record even if the module exports it.
        const auto calledFor = [&c](const std::string& bound)
        { return bound == "ALWAYS" || (bound == "SIGN" && c.sign) || (bound == "CIPHER" && c.cipher); };
// The included list expands this macro once per function, giving one expectation for each record
// field of that name. A function added to the list is thus checked here without touching the test,
// provided the record has a field for it.
#define TESSAN_PROVIDER_FUNCTION(Name, Result, Bound, ...)                                                   \
    EXPECT_EQ(record->Name != nullptr, module.Exports("CPAPI_" #Name) && calledFor(#Bound)) << #Name;
#include "tessan/ProviderFunctions.def"
    }
}

TEST_F(TessanRegistry, OneProviderFailingLeavesTheOthersAndTheLastTextWins)
{
    // The working provider stands between two absent ones. This shows that the failure before it
    // does not stop the loading, and that the failure after it replaces the earlier text instead
    // of being appended.
    const std::string settings = Settings(RegistryIni({
        {"A", dir_ / "first.dll", ""},
        {"Alpha", FakeModuleSetting("tessan_fake_alpha"), ""},
        {"B", dir_ / "second.dll", ""},
    }));
    char error[512] = "";
    ASSERT_EQ(Dispatcher().Start(settings, error, sizeof error), 1);
    EXPECT_TRUE(Dispatcher().Supported("FakeAlpha"));
    EXPECT_EQ(std::string(error),
              "Crypto-provider \"" + (dir_ / "libsecond.so") +
                  "\" was not found. Re-adding with the correct file path will fix problem.");

    // The same text cut to a small buffer, and nothing at all without one.
    TempDir folder;
    DispatcherCopy small(folder / "a");
    char cut[12];
    // Filled with a visible character so that a missing terminator would show. Of the 12 bytes, 11
    // hold "Crypto-prov" and the last one the closing zero.
    std::memset(cut, '#', sizeof cut);
    ASSERT_EQ(small.Start(settings, cut, sizeof cut), 1);
    EXPECT_STREQ(cut, "Crypto-prov");
    DispatcherCopy none(folder / "b");
    // The pointer is valid but the size is 0, and the size decides: not even a terminator may be
    // written.
    char untouched[8] = "keep";
    ASSERT_EQ(none.Start(settings, untouched, 0), 1);
    EXPECT_STREQ(untouched, "keep");
}

TEST_F(TessanRegistry, StartNeedsASettingsFileInModeTwo)
{
    struct Case
    {
        const char* path;
        int32_t mode;
        int32_t result;
        const char* text;
    };
    // A null name is quoted as an empty one, and a name of blanks alone is refused as well but
    // quoted unchanged. Mode 1 starts without any file.
    const std::vector<Case> cases = {
        {nullptr, 2, 0, "Wrong INI-file name was set: \"\", initialization failed."},
        {"", 2, 0, "Wrong INI-file name was set: \"\", initialization failed."},
        {" \t ", 2, 0, "Wrong INI-file name was set: \" \t \", initialization failed."},
        {nullptr, 1, 1, ""},
    };
    for (const Case& c : cases)
    {
        TempDir folder;
        DispatcherCopy dispatcher(folder / "bin");
        char error[256] = "";
        // Called directly because the Start helper fixes the mode at 2 and takes a std::string,
        // which cannot carry the null path.
        EXPECT_EQ(dispatcher.CPDAPI_InitializeLib(9, 1, 1, nullptr, c.mode, nullptr, nullptr, c.path, nullptr,
                                                  0, nullptr, nullptr, error, sizeof error),
                  c.result);
        EXPECT_STREQ(error, c.text);
    }

    // A name longer than the dispatcher keeps is refused rather than cut into another file's name, with
    // its length and the limit; one of the limit's length is taken.
    for (const std::size_t length : {std::size_t{259}, std::size_t{260}, std::size_t{300}})
    {
        std::string name = dir_.Path() + "/";
        // Pads the name to the exact length, with 4 characters set aside for ".ini". If the folder
        // prefix has 30 characters, a length of 259 takes 225 letters n. The prefix must leave
        // room for this, or the unsigned subtraction wraps round.
        name += std::string(length - name.size() - 4, 'n') + ".ini";
        ASSERT_EQ(name.size(), length);
        TempDir folder;
        DispatcherCopy dispatcher(folder / "bin");
        char error[1024] = "";
        const int32_t started = dispatcher.Start(name, error, sizeof error);
        if (length <= 259)
        {
            // No file of this name was ever written, so the case also shows that a settings file
            // that does not exist does not fail the start.
            EXPECT_EQ(started, 1) << error;
            continue;
        }
        EXPECT_EQ(started, 0);
        EXPECT_EQ(std::string(error), "Settings file path '" + name + "' is " + std::to_string(length) +
                                          " characters long, more than the 259 the crypto dispatcher "
                                          "takes: no server connection can be made with it");
    }
}

TEST_F(TessanRegistry, ASettingsFileOverTheLimitOfEverySettingsReaderIsAnErrorNamingItsSize)
{
    const std::string settings =
        Settings(RegistryIni({{"Alpha", FakeModuleSetting("tessan_fake_alpha"), ""}}));
    // Grows the file to 16777216 + 1 bytes, one over the limit, and keeps the valid registry at
    // its beginning. That makes the last check meaningful: FakeAlpha would be found if the
    // dispatcher read even the first part.
    std::filesystem::resize_file(settings, (std::uint64_t{16} << 20) + 1);
    TempDir folder;
    DispatcherCopy dispatcher(folder / "bin");
    char error[512] = "";
    EXPECT_EQ(dispatcher.Start(settings, error, sizeof error), 0);
    EXPECT_EQ(std::string(error), "Crypto provider dispatcher: Settings file '" + settings +
                                      "' holds 16777217 bytes, more than the 16777216 a settings file may "
                                      "hold: none of it is read");
    EXPECT_FALSE(dispatcher.Supported("FakeAlpha"));
}

TEST_F(TessanRegistry, SecondStartDoesNotReadAgainButAStartAfterAnEndDoes)
{
    const ProviderEntry alpha{"Alpha", FakeModuleSetting("tessan_fake_alpha"), ""};
    const ProviderEntry beta{"Beta", FakeModuleSetting("tessan_fake_beta"), ""};
    const std::string settings = Settings(RegistryIni({alpha}));
    ASSERT_EQ(Dispatcher().Start(settings), 1);
    // Keeps the module loaded past the dispatcher's end, so its journal can still be read then.
    // The constructor also clears what loading had written to it.
    FakeModule alphaModule("tessan_fake_alpha");
    // The provider must really be started here, because the end leaves providers that were never
    // started in the registry, as the next test shows.
    ASSERT_NE(Dispatcher().InitByName("FakeAlpha"), nullptr);

    Settings(RegistryIni({alpha, beta}));
    // The repeated start reports success although it ignores the changed file, so the result alone
    // does not tell whether the settings were read.
    EXPECT_EQ(Dispatcher().Start(settings), 1);
    EXPECT_FALSE(Dispatcher().Supported("FakeBeta"));

    // The end de-initialises and removes the started provider, with the caller's values.
    Dispatcher().CPDAPI_UninitializeLib(nullptr, 77, nullptr, nullptr);
    // Count matches whole journal entries, so this asks for exactly one call with exactly the
    // value 77 given to the end.
    EXPECT_EQ(alphaModule.Count("UninitializeLib(77)"), 1u);
    EXPECT_FALSE(Dispatcher().Supported("FakeAlpha"));

    ASSERT_EQ(Dispatcher().Start(settings), 1);
    EXPECT_TRUE(Dispatcher().Supported("FakeAlpha"));
    // Beta was added to the file before the end and appears only now, which proves that this start
    // read the file anew.
    EXPECT_TRUE(Dispatcher().Supported("FakeBeta"));
}

TEST_F(TessanRegistry, ProvidersNeverStartedStayRegisteredAcrossAnEnd)
{
    const std::string settings = Settings(RegistryIni({{"Beta", FakeModuleSetting("tessan_fake_beta"), ""}}));
    ASSERT_EQ(Dispatcher().Start(settings), 1);
    FakeModule beta("tessan_fake_beta");
    Dispatcher().CPDAPI_UninitializeLib(nullptr, 0, nullptr, nullptr);
    EXPECT_TRUE(Dispatcher().Supported("FakeBeta"));
    // The value matches the 0 passed to the end, so a call forwarded to Beta would be counted
    // here.
    EXPECT_EQ(beta.Count("UninitializeLib(0)"), 0u);
}

TEST_F(TessanRegistry, LanguageAndLocaleHandedToEveryProvider)
{
    struct Case
    {
        uint16_t language;
        std::string locale;   // what the provider is given at load
        std::string notFound; // the loader's text in the dispatcher's language
    };
    const std::string absent = dir_ / "libabsent.so";
    // The third number of the journal entry is the language. For 7 the provider receives 9, so the
    // fallback to English is settled before the provider is told and does not affect the
    // dispatcher's own texts alone.
    const std::vector<Case> cases = {
        {25, "SetProviderParam(4,1,25,1,1)",
         std::string(shlib::Cp1251<"Крипто-провайдер \"">) + absent +
             shlib::Cp1251<"\" не найден. Повторное добавление с установкой правильного пути к файлу "
                           "исправит проблему.">},
        {9, "SetProviderParam(4,1,9,1,1)",
         "Crypto-provider \"" + absent +
             "\" was not found. Re-adding with the correct file path will fix problem."},
        // A language the dispatcher has no resources for falls back to English.
        {7, "SetProviderParam(4,1,9,1,1)",
         "Crypto-provider \"" + absent +
             "\" was not found. Re-adding with the correct file path will fix problem."},
    };
    const std::string settings = Settings(RegistryIni({
        {"Alpha", FakeModuleSetting("tessan_fake_alpha"), ""},
        {"Absent", dir_ / "absent.dll", ""},
    }));
    // One instance serves all cases: the dispatcher copies load the same module file, so their
    // calls end up in this one journal.
    FakeModule alpha("tessan_fake_alpha");
    for (const Case& c : cases)
    {
        // Without the reset the journal would still hold the entry of the case before, and the
        // comparison of the whole text below would fail.
        alpha.Reset();
        TempDir folder;
        DispatcherCopy dispatcher(folder / "bin");
        char error[512] = "";
        ASSERT_EQ(dispatcher.Start(settings, error, sizeof error, nullptr, c.language), 1);
        // Compares the entire journal, so loading may make this one call and no other.
        EXPECT_EQ(alpha.Journal(), c.locale + ";") << c.language;
        EXPECT_EQ(std::string(error), c.notFound) << c.language;
    }
}

TEST_F(TessanRegistry, ProviderSettingsFilesResolveAgainstTheProgramFolder)
{
    const std::string absolute = dir_ / "alpha.ini";
    const std::string settings = Settings(RegistryIni({
        {"Alpha", FakeModuleSetting("tessan_fake_alpha"), "conf\\alpha.ini"},
        {"Beta", FakeModuleSetting("tessan_fake_beta"), absolute},
    }));
    ASSERT_EQ(Dispatcher().Start(settings), 1);
    // This is the folder of the running test program, not the bin folder of the dispatcher copy.
    // The two differ here, so the test can tell which one a relative name is resolved against.
    const std::string program = fs::canonical("/proc/self/exe").parent_path().string();
    std::string module;
    // The backslash of the setting comes back as a slash. The file itself does not exist, and the
    // path is reported all the same.
    EXPECT_EQ(Info("FakeAlpha", &module), program + "/conf/alpha.ini");
    EXPECT_EQ(module, FakeModulePath("tessan_fake_alpha"));
    EXPECT_EQ(Info("FakeBeta"), absolute);
}

TEST_F(TessanRegistry, DefaultsNameTheRegisteredProvidersByTheirProviderNames)
{
    struct Case
    {
        const char* cipherKey;
        const char* expected;
    };
    // The setting holds a registry key, and the answer is the provider's own name. The key is
    // matched without regard to case, and an unknown or empty key gives an empty name.
    const std::vector<Case> cases = {
        {"Alpha", "FakeAlpha"},
        {"alpha", "FakeAlpha"},
        {"Nobody", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        TempDir folder;
        const std::string settings = folder / "tessan.ini";
        WriteFile(settings,
                  RegistryIni({{"Alpha", FakeModuleSetting("tessan_fake_alpha"), ""},
                               {"Beta", FakeModuleSetting("tessan_fake_beta"), ""}},
                              std::string("[CryptoProvidersSettings]\r\nDefaultCipherCryptoProvider=") +
                                  c.cipherKey + "\r\nDefaultSignCryptoProvider=Beta\r\n"));
        DispatcherCopy dispatcher(folder / "bin");
        ASSERT_EQ(dispatcher.Start(settings), 1);
        char name[64] = "junk";
        const char* own = dispatcher.CPDAPI_GetDefaultCipherCryptoProvider(name, sizeof name);
        EXPECT_STREQ(name, c.expected) << c.cipherKey;
        EXPECT_STREQ(own, c.expected) << c.cipherKey;
        char cut[5];
        // The returned pointer carries the full name while the 5-byte buffer gets "Fake" and a
        // terminator, so the result is not simply the caller's buffer.
        EXPECT_STREQ(dispatcher.CPDAPI_GetDefaultSignCryptoProvider(cut, sizeof cut), "FakeBeta");
        EXPECT_STREQ(cut, "Fake");
    }
}

TEST_F(TessanRegistry, ProviderChoicesByFlagsAndFiles)
{
    const std::string settings = Settings(RegistryIni({{"Alpha", FakeModuleSetting("tessan_fake_alpha"), ""},
                                                       {"Beta", FakeModuleSetting("tessan_fake_beta"), ""}}));
    ASSERT_EQ(Dispatcher().Start(settings), 1);
    const std::string other = dir_ / "connection.ini";
    struct Case
    {
        int32_t cipher;
        int32_t isDefault;
        const char* key;
        bool inDispatcherFile;
    };
    // The default choices are kept in the dispatcher's own settings file, the others in the file
    // the caller names. The cipher flag picks between the cipher and the sign key.
    const std::vector<Case> cases = {
        {1, 1, "DefaultCipherCryptoProvider", true},
        {1, 0, "CipherCryptoProvider", false},
        {0, 1, "DefaultSignCryptoProvider", true},
        {0, 0, "SignCryptoProvider", false},
    };
    for (const Case& c : cases)
    {
        WriteFile(other, "");
        // Both files go back to a state without choices. Otherwise the second case would find its
        // key CipherCryptoProvider inside the DefaultCipherCryptoProvider line left by the first,
        // and the check for absence would fail.
        Settings(RegistryIni({{"Alpha", FakeModuleSetting("tessan_fake_alpha"), ""},
                              {"Beta", FakeModuleSetting("tessan_fake_beta"), ""}}));
        char name[64] = "junk";
        // With no choice stored the result is 0 and the old content of the buffer is cleared.
        EXPECT_EQ(Dispatcher().CPDAPI_GetCryptoProviderName(other.c_str(), name, sizeof name, c.cipher,
                                                            c.isDefault),
                  0);
        EXPECT_STREQ(name, "");

        // The key is stored as given, in lower case, yet still leads to the provider registered as
        // Beta when it is read back.
        EXPECT_EQ(Dispatcher().CPDAPI_SetCryptoProviderName(other.c_str(), "beta", c.cipher, c.isDefault), 1);
        const std::string written = ReadFile(c.inDispatcherFile ? settings : other);
        EXPECT_NE(written.find(std::string(c.key) + "=beta"), std::string::npos) << c.key;
        EXPECT_EQ(ReadFile(c.inDispatcherFile ? other : settings).find(c.key), std::string::npos) << c.key;

        // On success the result is the room in the buffer, 64 - 1 = 63, and not the 8 characters
        // of "FakeBeta".
        EXPECT_EQ(Dispatcher().CPDAPI_GetCryptoProviderName(other.c_str(), name, sizeof name, c.cipher,
                                                            c.isDefault),
                  static_cast<int32_t>(sizeof name) - 1);
        EXPECT_STREQ(name, "FakeBeta") << c.key;

        // A choice naming no registered provider reads as an empty name.
        EXPECT_EQ(Dispatcher().CPDAPI_SetCryptoProviderName(other.c_str(), "Gone", c.cipher, c.isDefault), 1);
        // The result is 63 again, so it tells a stored choice from none, but not whether the
        // provider is registered. Only the empty name shows that, and the buffer held "FakeBeta"
        // before.
        EXPECT_EQ(Dispatcher().CPDAPI_GetCryptoProviderName(other.c_str(), name, sizeof name, c.cipher,
                                                            c.isDefault),
                  static_cast<int32_t>(sizeof name) - 1);
        EXPECT_STREQ(name, "") << c.key;
    }
}

TEST_F(TessanRegistry, CryptoLibraryProviderBesideTheDispatcherIsAddedWhenNoneIsRegistered)
{
    const std::string beside = (dir_ / "bin") + "/libmordal32_pr.so";
    // The fake module is copied in under the file name the dispatcher looks for. The fixture's own
    // copy has no such extra file, so this test builds one itself.
    DispatcherCopy dispatcher(dir_ / "bin", {{FakeModulePath("tessan_fake_mordal"), "libmordal32_pr.so"}});
    const std::string settings =
        Settings(RegistryIni({{"Alpha", FakeModuleSetting("tessan_fake_alpha"), ""}}));
    ASSERT_EQ(dispatcher.Start(settings), 1);
    ASSERT_TRUE(dispatcher.Supported("Mordal32"));
    char ini[512];
    char module[512];
    int32_t initialized = -1;
    int32_t configurable = 0;
    ASSERT_EQ(dispatcher.CPDAPI_GetCryptoProviderInfo("Mordal32", ini, sizeof ini, module, sizeof module,
                                                      &initialized, &configurable, nullptr, 0, nullptr,
                                                      nullptr, nullptr, 0),
              1);
    // The reported module is the copy beside the dispatcher. It has no settings file and is
    // registered without being initialised.
    EXPECT_EQ(std::string(module), beside);
    EXPECT_STREQ(ini, "");
    EXPECT_EQ(initialized, 0);
    EXPECT_EQ(dispatcher.CPDAPI_GetProviderId("Mordal32", nullptr, 0, nullptr, nullptr, nullptr, 0), 1);

    // With a registered crypto-library provider the one beside the dispatcher is not added.
    TempDir other;
    // Here a different module, FakeAlpha, carries the expected file name. If it were added by
    // mistake, it would show up under its own name next to the registered Mordal32.
    DispatcherCopy second(other / "bin", {{FakeModulePath("tessan_fake_alpha"), "libmordal32_pr.so"}});
    const std::string registered = other / "tessan.ini";
    WriteFile(registered, RegistryIni({{"Mordal32", FakeModuleSetting("tessan_fake_mordal"), ""}}));
    ASSERT_EQ(second.Start(registered), 1);
    EXPECT_TRUE(second.Supported("Mordal32"));
    EXPECT_FALSE(second.Supported("FakeAlpha"));
}

TEST_F(TessanRegistry, SignalComProvidersShareTheirCipherSettings)
{
    const std::string oldIni = dir_ / "ssl.ini";
    const std::string newIni = dir_ / "ssl-message.ini";
    // Only the older provider's file has the cipher section at first. The newer one starts with an
    // unrelated section, to show that the copying leaves existing content in place.
    WriteFile(oldIni, "[SIGNAL_COM_SSL_PRO_CIPHER_SETTINGS]\r\nKeys=c:\\keys\r\nMode=3\r\n");
    WriteFile(newIni, "[Other]\r\nA=1\r\n");
    const std::string settings =
        Settings(RegistryIni({{"SslOld", FakeModuleSetting("tessan_fake_signalssl"), oldIni},
                              {"SslNew", FakeModuleSetting("tessan_fake_signalmsg"), newIni}},
                             "[CryptoProvidersSettings]\r\nCipherCryptoProvider=SslOld\r\n"));
    ASSERT_EQ(Dispatcher().Start(settings), 1);
    // The start alone rewrites the dispatcher's settings file: with both providers registered, the
    // stored choice moves from SslOld to SslNew.
    EXPECT_NE(ReadFile(settings).find("CipherCryptoProvider=SslNew"), std::string::npos);
    const std::string copied = ReadFile(newIni);
    EXPECT_NE(copied.find("[SIGNAL_COM_SSL_PRO_CIPHER_SETTINGS]"), std::string::npos);
    EXPECT_NE(copied.find("Keys=c:\\keys"), std::string::npos);
    EXPECT_NE(copied.find("Mode=3"), std::string::npos);
    EXPECT_NE(copied.find("[Other]"), std::string::npos);
}

} // namespace
