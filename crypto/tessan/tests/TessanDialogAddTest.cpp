// The add dialog played through a scripted UI host: a chosen module is examined at once, Add registers
// it and writes it into the dispatcher's settings file, refusals keep the dialog open and change
// nothing, and the outside SignalCom providers' cipher settings step runs after an addition.

#include "TessanDialogSupport.h"
#include "shlib/Cp1251Literal.h"

namespace
{

using namespace tessan_dialog_test;

// Fixture for playing the add dialog, which opens from inside the providers dialog. A test calls
// Start once, queues answers for the file dialogs with ScriptFile, and hands AddThrough the steps
// for the add dialog. It then checks what the host recorded, the dispatcher's registry and the
// settings file. Scripts and file answers are used up in the order they were queued, so each must
// be in place before the click that needs it.
class TessanDialogAdd : public ::testing::Test
{
protected:
    // Each test starts the dispatcher once, with these providers or its own.
    void
    Start(const std::vector<ProviderEntry>& entries = {{"Alpha", FakeModuleSetting("tessan_fake_alpha"), ""}},
          const std::string& extra = {})
    {
        // The file has to exist before Start, because the dispatcher reads its registry from it
        // while starting.
        WriteFile(settings_, RegistryIni(entries, extra));
        // A fatal assertion returns from this helper only, not from the test that called it, and
        // it compiles only because Start returns void.
        ASSERT_EQ(s_.d.Start(settings_), 1);
    }

    // Opens the providers dialog, presses Add new and plays the add dialog with the body; the providers
    // dialog's lines afterwards.
    std::vector<std::string> AddThrough(std::function<void(Dialog&)> body)
    {
        std::vector<std::string> lines;
        // This first script answers the providers dialog; the one queued below answers the add
        // dialog, which opens while the click on Add new is still running.
        Play(host(),
             [&](Dialog& dialog)
             {
                 dialog.Click(IDC_ADD_PROVIDER);
                 // Click returns when the nested add dialog has closed, so these lines already
                 // show the result of the addition or the refusal.
                 lines = dialog.View().lines;
                 dialog.Click(IDC_CANCEL_BUTTON);
             });
        Play(host(), std::move(body));
        char name[64] = "";
        // Both scripts must be queued before this call, as it runs the dialogs to their end. The
        // answer is 0 even after a successful addition, because the providers dialog itself is
        // left through its cancel button.
        EXPECT_EQ(s_.d.CPDAPI_ConfigCryptoProviders(nullptr, name, sizeof name, 3), 0);
        return lines;
    }

    ScriptedUiHost& host() { return s_.host; }

    // Members are built in this order and destroyed in reverse: the paths need the folder, and the
    // dispatcher is gone before the folder is removed.
    TempDir dir_;
    const std::string settings_ = dir_ / "tessan.ini";
    ScriptedDispatcher s_{dir_ / "bin"};
};

// Follows one addition from the clicks to its traces: the dialog's fields, the rebuilt list, the
// file dialogs asked for, the running registry, the settings file, and a second dispatcher started
// from that file.
TEST_F(TessanDialogAdd, AnAddedProviderIsRegisteredAndWrittenToTheSettingsFile)
{
    Start();
    const std::string module = FakeModulePath("tessan_fake_beta");
    const std::string ini = dir_ / "beta.ini";
    const std::vector<std::string> lines = AddThrough(
        [&](Dialog& dialog)
        {
            EXPECT_EQ(dialog.TemplateId(), ADD_PROVIDER_DIALOG);
            EXPECT_STREQ(dialog.Layout().caption, "Add new crypto provider");
            EXPECT_FALSE(dialog.Enabled(IDC_DEFAULT_BUTTON));
            dialog.Type(IDC_SECTION_NAME, "Second");
            EXPECT_FALSE(dialog.Enabled(IDC_DEFAULT_BUTTON)); // no module yet
            // The name is emptied again because choosing a module presets only an empty name; with
            // "Second" left in place the preset checked below would not happen.
            dialog.Type(IDC_SECTION_NAME, "");
            host().ScriptFile(File(module));
            dialog.Click(IDC_CHOOSE_MODULE);
            // The module was examined: its reported name, its path, and the empty name preset with the caret
            // at its end.
            EXPECT_EQ(dialog.Text(IDC_PROVIDER_TITLE), "FakeBeta");
            EXPECT_EQ(dialog.Text(IDC_MODULE_PATH), module);
            EXPECT_EQ(dialog.Text(IDC_SECTION_NAME), "FakeBeta");
            EXPECT_EQ(dialog.View().caretControl, IDC_SECTION_NAME);
            // "FakeBeta" has eight characters, so position 8 is just behind the last one.
            EXPECT_EQ(dialog.View().caret, 8u);
            EXPECT_TRUE(dialog.Enabled(IDC_DEFAULT_BUTTON));
            // The blanks around the name are there to be trimmed: the list, the registry and the
            // settings file must all show "Second".
            dialog.Type(IDC_SECTION_NAME, "  Second ");
            host().ScriptFile(File(ini));
            dialog.Click(IDC_CHOOSE_SETTINGS);
            EXPECT_EQ(dialog.Text(IDC_SETTINGS_PATH), ini);
            dialog.Click(IDC_DEFAULT_BUTTON);
            EXPECT_TRUE(dialog.View().ended);
            EXPECT_EQ(dialog.View().endValue, 1);
        });
    // The list was rebuilt.
    EXPECT_EQ(lines, (std::vector<std::string>{"Alpha [FakeAlpha]", "Second [FakeBeta]"}));
    EXPECT_TRUE(host().MessageBoxes().empty());

    // One request for each choose button, in the order of the clicks: the module first, then the
    // settings file. The size is asserted because the entries are indexed next.
    ASSERT_EQ(host().FileRequests().size(), 2u);
    const auto& moduleRequest = host().FileRequests()[0];
    EXPECT_EQ(moduleRequest.title, "Select DLL module for crypto provider ");
    ASSERT_EQ(moduleRequest.filters.size(), 1u);
    EXPECT_EQ(moduleRequest.filters[0].name,
              shlib::Cp1251<"*.dll - файлы динамически загружаемых библиотек">);
    EXPECT_EQ(moduleRequest.filters[0].pattern, "*.dll");
    const auto& iniRequest = host().FileRequests()[1];
    EXPECT_EQ(iniRequest.title, "Select settings file name for crypto-provider");
    ASSERT_EQ(iniRequest.filters.size(), 1u);
    EXPECT_EQ(iniRequest.filters[0].name, shlib::Cp1251<"*.ini - файлы настроек">);
    EXPECT_EQ(iniRequest.filters[0].pattern, "*.ini");

    // In the registry, under the name without its blanks, with the chosen settings file; usable at once.
    char settingsFile[512] = "";
    char modulePath[512] = "";
    int32_t initialized = -1;
    int32_t configurable = 0;
    // The lookup uses the name the module reports, "FakeBeta", while the section name typed in the
    // dialog is "Second". Both names lead to the same provider.
    ASSERT_EQ(s_.d.CPDAPI_GetCryptoProviderInfo("FakeBeta", settingsFile, sizeof settingsFile, modulePath,
                                                sizeof modulePath, &initialized, &configurable, nullptr, 0,
                                                nullptr, nullptr, nullptr, 0),
              1);
    EXPECT_EQ(std::string(settingsFile), ini);
    EXPECT_EQ(std::string(modulePath), module);
    char error[256] = "";
    EXPECT_NE(s_.d.InitByName("FakeBeta", "", error, sizeof error), nullptr) << error;
    const std::string choice = dir_ / "choice.ini";
    // The choice is set by the section name and read back as the reported name, which shows that
    // the new entry links "Second" with "FakeBeta".
    ASSERT_EQ(s_.d.CPDAPI_SetCryptoProviderName(choice.c_str(), "Second", 1, 0), 1);
    char chosen[64] = "";
    s_.d.CPDAPI_GetCryptoProviderName(choice.c_str(), chosen, sizeof chosen, 1, 0);
    EXPECT_STREQ(chosen, "FakeBeta");

    // In the settings file, so that the next start registers it the same way.
    EXPECT_EQ(Profile("CryptoProviders", "Second", settings_), "1");
    EXPECT_EQ(Profile("Second", "Module", settings_), module);
    EXPECT_EQ(Profile("Second", "IniFile", settings_), ini);
    // The entry that was there before must survive the addition.
    EXPECT_EQ(Profile("CryptoProviders", "Alpha", settings_), "1");
    // A separate dispatcher with its own folder shares nothing with the first but the files, so
    // what it knows of FakeBeta can only come from the settings file.
    DispatcherCopy later(dir_ / "later");
    ASSERT_EQ(later.Start(settings_), 1);
    char laterIni[512] = "";
    ASSERT_EQ(later.CPDAPI_GetCryptoProviderInfo("FakeBeta", laterIni, sizeof laterIni, nullptr, 0,
                                                 &initialized, &configurable, nullptr, 0, nullptr, nullptr,
                                                 nullptr, 0),
              1);
    EXPECT_EQ(std::string(laterIni), ini);
    char laterName[64] = "";
    // The choice file still names the provider by its section, so this works only if the later
    // dispatcher registered it as "Second" again.
    later.CPDAPI_GetCryptoProviderName(choice.c_str(), laterName, sizeof laterName, 1, 0);
    EXPECT_STREQ(laterName, "FakeBeta");
}

// Each case chooses a module that loads, types a name that must be refused, and presses Add. The
// refusal has to show one message, leave the dialog open, and change neither the settings file nor
// the registry.
TEST_F(TessanDialogAdd, RefusalsKeepTheDialogOpenAndChangeNothing)
{
    // The sign provider is registered under the name the beta module reports.
    Start({{"Alpha", FakeModuleSetting("tessan_fake_alpha"), ""},
           {"FakeBeta", FakeModuleSetting("tessan_fake_sign"), ""}});
    struct Case
    {
        const char* what;
        const char* module; // fake target
        const char* name;
        std::string text;
    };
    // One text serves all unusable names: blank ones and those that would not survive a round trip
    // through the settings file.
    const std::string noName = "Can't add crypto-provider: not set crypto provider section name";
    // The first five cases use a module that is not registered, so only the name can be at fault.
    // ReadRegistry shows why: it cuts a line at the first "=", so "a=b" would come back as "a",
    // and it skips a line that starts with ";". The last four words of the rule are tested by
    // case: "cryptoproviders" and "alpha" clash although their capitals differ. In the duplicate
    // cases the message describes the provider already registered, not the one being added.
    const Case cases[] = {
        {"a blank name", "tessan_fake_both", "   ", noName},
        {"a name the settings file cannot hold", "tessan_fake_both", "a=b", noName},
        {"a name with brackets", "tessan_fake_both", "[x]", noName},
        {"a name of a comment", "tessan_fake_both", ";x", noName},
        {"the registry's own section", "tessan_fake_both", "cryptoproviders", noName},
        {"a provider name already registered", "tessan_fake_alpha", "Other",
         "Can't add crypto-provider, such provider already exist: name \"FakeAlpha\",\n description "
         "[Alpha],\n use as "
         "cipher crypto provider"},
        {"a reported name that is a registered name", "tessan_fake_beta", "Other",
         "Can't add crypto-provider, such provider already exist: name \"FakeSign\",\n description "
         "[FakeBeta],\n use "
         "as sign crypto provider"},
        {"a section name already registered", "tessan_fake_both", "alpha",
         "Can't add crypto-provider, such provider already exist: name \"FakeAlpha\",\n description "
         "[Alpha],\n use as "
         "cipher crypto provider"},
    };
    // One snapshot serves all cases, because none of them may change the file.
    const std::string before = ReadFile(settings_);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        host().ScriptFile(File(FakeModulePath(c.module)));
        // The host keeps its message boxes from case to case, so each case counts from here.
        const size_t shown = host().MessageBoxes().size();
        // Starts as true so that the check below also fails if the dialog script never runs.
        bool ended = true;
        AddThrough(
            [&](Dialog& dialog)
            {
                dialog.Click(IDC_CHOOSE_MODULE);
                // Typed after the module is chosen, so that it replaces the preset name.
                dialog.Type(IDC_SECTION_NAME, c.name);
                dialog.Click(IDC_DEFAULT_BUTTON);
                // Read before the cancel click, which ends the dialog in any case.
                ended = dialog.View().ended;
                dialog.Click(IDC_CANCEL_BUTTON);
            });
        EXPECT_FALSE(ended);
        ASSERT_EQ(host().MessageBoxes().size(), shown + 1);
        EXPECT_EQ(host().MessageBoxes().back().text, c.text);
        EXPECT_EQ(host().MessageBoxes().back().caption, "Add new crypto-provider");
        EXPECT_EQ(ReadFile(settings_), before);
        EXPECT_FALSE(s_.d.Supported("FakeBoth"));
    }
}

// A good module is chosen first and a bad one after it. The bad choice must clear the module
// fields and disable Add, and the good module must not stay behind as a provider.
TEST_F(TessanDialogAdd, AModuleThatIsNoProviderIsNotKept)
{
    Start();
    const std::string junk = dir_ / "junk.dll";
    WriteFile(junk, "not a module");
    struct Case
    {
        const char* what;
        std::string chosen;
    };
    // Three ways to fail: a file that is not a library, a library whose provider is refused, and a
    // path with no file. All three get the same message, which names the chosen path.
    const Case cases[] = {
        {"not a module", junk},
        {"a module refused by the loader", FakeModulePath("tessan_fake_badusage")},
        {"a module that does not exist", dir_ / "missing.so"},
    };
    const std::string before = ReadFile(settings_);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Two answers are queued because the module button is pressed twice: the first click gets
        // the beta module, the second the bad file.
        host().ScriptFile(File(FakeModulePath("tessan_fake_beta")));
        host().ScriptFile(File(c.chosen));
        const size_t shown = host().MessageBoxes().size();
        AddThrough(
            [&](Dialog& dialog)
            {
                dialog.Click(IDC_CHOOSE_MODULE);
                EXPECT_EQ(dialog.Text(IDC_PROVIDER_TITLE), "FakeBeta");
                dialog.Click(IDC_CHOOSE_MODULE); // the beta module is unloaded, the new one refused
                EXPECT_EQ(dialog.Text(IDC_MODULE_PATH), "");
                EXPECT_EQ(dialog.Text(IDC_PROVIDER_TITLE), "");
                EXPECT_EQ(dialog.Text(IDC_SECTION_NAME), "FakeBeta"); // the name stays as it was
                EXPECT_FALSE(dialog.Enabled(IDC_DEFAULT_BUTTON));
                dialog.Click(IDC_DEFAULT_BUTTON); // pressed though disabled: nothing to add
                EXPECT_FALSE(dialog.View().ended);
                dialog.Click(IDC_CANCEL_BUTTON);
            });
        ASSERT_EQ(host().MessageBoxes().size(), shown + 1);
        EXPECT_EQ(host().MessageBoxes().back().text, "Can't load crypto-provider module. Probably file \"" +
                                                         c.chosen + "\" is not crypto-provider module");
        EXPECT_EQ(host().MessageBoxes().back().caption, "Attention");
        EXPECT_EQ(ReadFile(settings_), before);
        EXPECT_FALSE(s_.d.Supported("FakeBeta"));
    }
}

// The provider loads and its name is free, so writing the settings file is the only step that can
// fail. The registry must then be as it was, with no entry that the file does not hold.
TEST_F(TessanDialogAdd, AnAdditionTheSettingsFileCannotTakeIsRefused)
{
    // The dispatcher must start first, while the file can still be read.
    Start();
    // The settings file becomes a folder: nothing can be written into it.
    fs::remove(settings_);
    // A folder takes the file's place because a write could simply create a file that is absent,
    // as happens with message.ini in the cipher settings test.
    fs::create_directory(settings_);
    const std::string module = FakeModulePath("tessan_fake_beta");
    host().ScriptFile(File(module));
    bool ended = true;
    const std::vector<std::string> lines = AddThrough(
        [&](Dialog& dialog)
        {
            dialog.Click(IDC_CHOOSE_MODULE);
            dialog.Type(IDC_SECTION_NAME, "Second");
            dialog.Click(IDC_DEFAULT_BUTTON);
            ended = dialog.View().ended;
            dialog.Click(IDC_CANCEL_BUTTON);
        });
    EXPECT_FALSE(ended);
    EXPECT_EQ(lines, (std::vector<std::string>{"Alpha [FakeAlpha]"}));
    EXPECT_FALSE(s_.d.Supported("FakeBeta"));
    ASSERT_EQ(host().MessageBoxes().size(), 1u);
    // The text of STRING_CANT_ADD_PROVIDER, filled with the module's path, the dispatcher's own
    // settings file and the typed name. Its double blank and the blank at its end belong to the
    // string.
    EXPECT_EQ(host().MessageBoxes()[0].text, "Can't add crypto-provider. Module name \"" + module +
                                                 "\",  ini-file \"" + settings_ + "\", section [Second] ");
    EXPECT_EQ(host().MessageBoxes()[0].caption, "Add new crypto-provider");
}

// Choosing a module already loads it to read its name, so leaving the dialog has to drop it again
// without a trace in the list, the file or the registry.
TEST_F(TessanDialogAdd, CancellingAddsNothing)
{
    Start();
    host().ScriptFile(File(FakeModulePath("tessan_fake_beta")));
    const std::string before = ReadFile(settings_);
    const std::vector<std::string> lines = AddThrough(
        [&](Dialog& dialog)
        {
            dialog.Click(IDC_CHOOSE_MODULE);
            dialog.Click(IDC_CHOOSE_SETTINGS); // the file dialog is cancelled: nothing chosen
            EXPECT_EQ(dialog.Text(IDC_SETTINGS_PATH), "");
            dialog.Close();
        });
    EXPECT_EQ(lines, (std::vector<std::string>{"Alpha [FakeAlpha]"}));
    EXPECT_EQ(ReadFile(settings_), before);
    EXPECT_FALSE(s_.d.Supported("FakeBeta"));
}

// Runs the step that ShareSignalComCipherSettings performs. message.ini has no cipher section and
// the stored choice is "Ssl", the older provider's registered name, so the choice becomes
// "Message" and the section is copied from ssl.ini. Had message.ini held such a section already,
// both would stay as they were.
TEST_F(TessanDialogAdd, AddingTheNewerSignalComProviderTakesOverTheOlderOnesCipherSettings)
{
    const std::string sslIni = dir_ / "ssl.ini";
    const std::string messageIni = dir_ / "message.ini";
    WriteFile(sslIni, "[SIGNAL_COM_SSL_PRO_CIPHER_SETTINGS]\r\nCipher=GOST\r\n");
    Start({{"Ssl", FakeModuleSetting("tessan_fake_signalssl"), sslIni}},
          "[CryptoProvidersSettings]\r\nCipherCryptoProvider=Ssl\r\n");
    host().ScriptFile(File(FakeModulePath("tessan_fake_signalmsg")));
    // The second answer goes to the settings button, which makes message.ini the new provider's
    // settings file; the test itself never creates that file.
    host().ScriptFile(File(messageIni));
    AddThrough(
        [&](Dialog& dialog)
        {
            dialog.Click(IDC_CHOOSE_MODULE);
            dialog.Type(IDC_SECTION_NAME, "Message");
            dialog.Click(IDC_CHOOSE_SETTINGS);
            dialog.Click(IDC_DEFAULT_BUTTON);
            EXPECT_TRUE(dialog.View().ended);
        });
    EXPECT_EQ(Profile("CryptoProvidersSettings", "CipherCryptoProvider", settings_), "Message");
    // The value can only come from ssl.ini, the one file into which the test wrote it.
    EXPECT_EQ(Profile("SIGNAL_COM_SSL_PRO_CIPHER_SETTINGS", "Cipher", messageIni), "GOST");
}

} // namespace
