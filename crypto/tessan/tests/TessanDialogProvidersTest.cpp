// The providers dialog played through a scripted UI host: its list and filters, the buttons that follow
// the highlighted provider, selection stored in the settings files, cancelling, configuration, removal,
// key generation and certificate installation reaching the right provider, the texts in both languages,
// and the production build, which never shows a dialog.

#include <algorithm>
#include <thread>

#include "TessanDialogSupport.h"
#include "shlib/Cp1251Literal.h"

namespace
{

using namespace tessan_dialog_test;
using shlib::Cp1251;

// A made-up window handle. The tests only hand it over and compare it with the parent the host was
// given, so it need not belong to a real window.
void* const WINDOW = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234));
constexpr int CHARACTER_WIDTH = 7; // the scripted host's default

// Cipher or sign, each as an ordinary and as a default choice. The selection test looks at all
// four keys, so a choice written under a wrong key is noticed too.
const char* const CHOICE_KEYS[] = {"CipherCryptoProvider", "SignCryptoProvider",
                                   "DefaultCipherCryptoProvider", "DefaultSignCryptoProvider"};

// The module as a settings file names it, with a DLL name. The dispatcher has to turn it into the
// name of the library file, which KoviModulePath gives directly.
std::string KoviModuleSetting()
{
    return std::string(TESSAN_FAKES_DIR) + "/kovi/KOVI_PR.dll";
}
// The same module under its real file name, for a test that opens it itself to read the calls it
// recorded.
std::string KoviModulePath()
{
    return std::string(TESSAN_FAKES_DIR) + "/kovi/libkovi_pr.so";
}

class TessanDialogProviders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Alpha alone gets a settings file of its own, so a test can check that this path, and not
        // the dispatcher's, reaches the provider.
        WriteFile(settings_, RegistryIni({
                                 {"Alpha", FakeModuleSetting("tessan_fake_alpha"), alphaIni_},
                                 {"Beta", FakeModuleSetting("tessan_fake_beta"), ""},
                                 {"Sign", FakeModuleSetting("tessan_fake_sign"), ""},
                                 {"Both", FakeModuleSetting("tessan_fake_both"), ""},
                             }));
        // The window given here is the parent the dispatcher falls back on when a call names none.
        ASSERT_EQ(d().Start(settings_, nullptr, 0, WINDOW), 1);
        // Drops what the module recorded during the start, so that the tests count only calls made
        // through the dialog.
        alpha_.Reset();
    }

    DispatcherCopy& d() { return s_.d; }
    ScriptedUiHost& host() { return s_.host; }

    // The filter 3 lets cipher and sign providers through, so all four are listed. It returns 1
    // when a provider was selected and 0 when the dialog was left without a choice.
    int32_t ConfigAll(char* name, uint32_t size, void* parent = nullptr)
    {
        return d().CPDAPI_ConfigCryptoProviders(parent, name, size, 3);
    }

    // The order matters: the paths are built from the folder, and the dispatcher must be destroyed
    // before the folder is.
    TempDir dir_;
    const std::string settings_ = dir_ / "tessan.ini";
    const std::string alphaIni_ = dir_ / "alpha.ini";
    ScriptedDispatcher s_{dir_ / "bin"};
    FakeModule alpha_{"tessan_fake_alpha"};
};

// Opens the dialog through each call and filter and compares the lines. In the configure calls 1
// keeps sign providers, 2 cipher providers, and 3 or 0 shows all; the select calls fix the usage
// themselves. FakeBoth serves both usages and so stands in every list.
TEST_F(TessanDialogProviders, ListsTheProvidersThatPassTheUsageFilter)
{
    using Call = std::function<int32_t(DispatcherCopy&, char*, uint32_t)>;
    struct Case
    {
        const char* what;
        Call call;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> all = {"Alpha [FakeAlpha]", "Beta [FakeBeta]", "Sign [FakeSign]",
                                          "Both [FakeBoth]"};
    const std::vector<std::string> cipher = {"Alpha [FakeAlpha]", "Beta [FakeBeta]", "Both [FakeBoth]"};
    const std::vector<std::string> sign = {"Sign [FakeSign]", "Both [FakeBoth]"};
    const Case cases[] = {
        {"select cipher",
         [](DispatcherCopy& d, char* n, uint32_t s)
         { return d.CPDAPI_SelectCipherCryptoProvider(nullptr, "", n, s, 0); },
         cipher},
        {"select sign",
         [](DispatcherCopy& d, char* n, uint32_t s)
         { return d.CPDAPI_SelectSignCryptoProvider(nullptr, "", n, s, 1); },
         sign},
        {"configure, all",
         [](DispatcherCopy& d, char* n, uint32_t s)
         { return d.CPDAPI_ConfigCryptoProviders(nullptr, n, s, 3); },
         all},
        {"configure, sign",
         [](DispatcherCopy& d, char* n, uint32_t s)
         { return d.CPDAPI_ConfigCryptoProviders(nullptr, n, s, 1); },
         sign},
        {"configure, cipher",
         [](DispatcherCopy& d, char* n, uint32_t s)
         { return d.CPDAPI_ConfigCryptoProviders(nullptr, n, s, 2); },
         cipher},
        {"configure, another filter shows all",
         [](DispatcherCopy& d, char* n, uint32_t s)
         { return d.CPDAPI_ConfigCryptoProviders(nullptr, n, s, 0); },
         all},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Collected inside the dialog and compared after the call, when the view is gone.
        std::vector<std::string> shown;
        int extent = 0;
        Play(host(),
             [&](Dialog& dialog)
             {
                 EXPECT_EQ(dialog.TemplateId(), PROVIDERS_DIALOG);
                 EXPECT_STREQ(dialog.Layout().caption, "Cryptographic providers");
                 shown = dialog.View().lines;
                 extent = host().HorizontalExtent(dialog.Control(IDC_PROVIDER_LIST));
                 dialog.Click(IDC_CANCEL_BUTTON);
             });
        // Filled beforehand, so that the empty name checked below shows that cancelling cleared
        // the buffer.
        char name[64] = "FakeAlpha";
        EXPECT_EQ(c.call(d(), name, sizeof name), 0);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(shown, c.lines);
        size_t longest = 0;
        for (const std::string& line : c.lines)
        {
            longest = std::max(longest, line.size());
        }
        // The list scrolls as far as its longest line. With all providers that is "Alpha
        // [FakeAlpha]", 17 characters, so 17 * 7 + 2 = 121; with the sign providers it is 15
        // characters, so 107.
        EXPECT_EQ(extent, static_cast<int>(longest) * CHARACTER_WIDTH + 2);
        // No parent given: the dispatcher's window.
        EXPECT_EQ(host().Dialogs().back().parent, WINDOW);
    }
}

// Moves the highlight through all lines and past them. Select and Remove need only a highlighted
// provider, the three middle buttons also need a provider that offers the function, and Add and
// Close stay enabled throughout.
TEST_F(TessanDialogProviders, ButtonsFollowTheHighlightedProvider)
{
    // A line to highlight and the state each dependent button must then have.
    struct Case
    {
        int line;
        bool select, configure, createKey, installCertificate, remove;
    };
    // Only FakeAlpha configures, creates keys and installs certificates.
    const Case cases[] = {
        {0, true, true, true, true, true},       {1, true, false, false, false, true},
        {2, true, false, false, false, true},    {3, true, false, false, false, true},
        {-1, false, false, false, false, false}, {7, false, false, false, false, false},
    };
    Play(host(),
         [&](Dialog& dialog)
         {
             // The caller's name preselects its entry, without regard to case.
             EXPECT_EQ(dialog.View().highlighted, 1);
             EXPECT_TRUE(dialog.Enabled(IDC_DEFAULT_BUTTON));
             EXPECT_FALSE(dialog.Enabled(IDC_CONFIGURE_PROVIDER));
             for (const Case& c : cases)
             {
                 SCOPED_TRACE(c.line);
                 dialog.Highlight(c.line);
                 EXPECT_EQ(dialog.View().highlighted, c.line < 4 ? c.line : -1);
                 EXPECT_EQ(dialog.Enabled(IDC_DEFAULT_BUTTON), c.select);
                 EXPECT_EQ(dialog.Enabled(IDC_CONFIGURE_PROVIDER), c.configure);
                 EXPECT_EQ(dialog.Enabled(IDC_CREATE_KEY), c.createKey);
                 EXPECT_EQ(dialog.Enabled(IDC_INSTALL_CERTIFICATE), c.installCertificate);
                 EXPECT_EQ(dialog.Enabled(IDC_REMOVE_PROVIDER), c.remove);
                 EXPECT_TRUE(dialog.Enabled(IDC_ADD_PROVIDER));
                 EXPECT_TRUE(dialog.Enabled(IDC_CANCEL_BUTTON));
                 EXPECT_EQ(dialog.View().enabled.at(IDC_CONFIGURE_PROVIDER), c.configure);
             }
             // A button that loses its enabling while it has the focus hands the focus on in tab order.
             dialog.Highlight(0);
             // FakeAlpha has the Configure button enabled; moving to FakeBeta disables it, along
             // with the key and certificate buttons, so the focus has to pass on to a button that
             // can still be used.
             host().SetFocus(dialog.Control(IDC_CONFIGURE_PROVIDER));
             dialog.Highlight(1);
             EXPECT_EQ(host().Focus(), dialog.Control(IDC_ADD_PROVIDER));
             dialog.Click(IDC_CANCEL_BUTTON);
         });
    char name[64] = "fakebeta";
    EXPECT_EQ(ConfigAll(name, sizeof name), 0);
}

// An open context keeps its provider in place: the Remove button is disabled, and pressing it
// anyway neither asks nor removes. The button comes back once the context is freed.
TEST_F(TessanDialogProviders, AProviderWithOpenContextsCannotBeRemoved)
{
    char error[256] = "";
    // A context needs a started provider, so the provider is initialized first.
    CryptoProviderHandle alpha = d().InitByName("FakeAlpha", "", error, sizeof error);
    ASSERT_NE(alpha, nullptr) << error;
    CryptoContext context = d().CPDAPI_NewCryptoContext(alpha, 4, 9, 1, 1, nullptr, 2, nullptr, nullptr, "",
                                                        nullptr, 0, nullptr, nullptr, error, sizeof error);
    ASSERT_NE(context, nullptr) << error;
    const std::string before = ReadFile(settings_);

    Play(host(),
         [&](Dialog& dialog)
         {
             dialog.Highlight(0);
             EXPECT_FALSE(dialog.Enabled(IDC_REMOVE_PROVIDER));
             // Queued although no question is expected. If the press got through, this answer
             // would let the removal go ahead, and the checks on the lines, the registry and the
             // file would catch it.
             host().ScriptMessageBox(shlib::IDYES);
             dialog.Click(IDC_REMOVE_PROVIDER); // pressed though disabled: nothing happens
             EXPECT_EQ(dialog.View().lines.size(), 4u);
             dialog.Click(IDC_CANCEL_BUTTON);
         });
    char name[64] = "";
    EXPECT_EQ(ConfigAll(name, sizeof name), 0);
    // No box at all means that the press was dropped before the question.
    EXPECT_TRUE(host().MessageBoxes().empty());
    EXPECT_TRUE(d().Supported("FakeAlpha"));
    EXPECT_EQ(ReadFile(settings_), before);

    // Once the context is freed, the provider can go.
    ASSERT_EQ(d().CPDAPI_FreeCryptoContext(alpha, context, nullptr, 0, nullptr, nullptr, error, sizeof error),
              1);
    // Set inside the second dialog and checked after it, so a script that never ran would leave it
    // false and fail the test.
    bool enabled = false;
    Play(host(),
         [&](Dialog& dialog)
         {
             dialog.Highlight(0);
             enabled = dialog.Enabled(IDC_REMOVE_PROVIDER);
             dialog.Click(IDC_CANCEL_BUTTON);
         });
    EXPECT_EQ(ConfigAll(name, sizeof name), 0);
    EXPECT_TRUE(enabled);
}

// Configure acts on the highlighted provider and leaves the dialog open; Select ends it and hands
// the name back.
TEST_F(TessanDialogProviders, ConfigureAndSelectReachTheHighlightedProvider)
{
    // Differs from WINDOW, so the check on the parent can tell the caller's window from the
    // dispatcher's own.
    void* const parent = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5678));
    Play(host(),
         [&](Dialog& dialog)
         {
             EXPECT_EQ(dialog.View().highlighted, 0);
             dialog.Click(IDC_CONFIGURE_PROVIDER);
             EXPECT_FALSE(dialog.View().ended);
             dialog.Click(IDC_DEFAULT_BUTTON);
             EXPECT_TRUE(dialog.View().ended);
         });
    char name[64] = "FakeAlpha";
    EXPECT_EQ(ConfigAll(name, sizeof name, parent), 1);
    EXPECT_STREQ(name, "FakeAlpha");
    // The dialog is the provider's parent, and the provider gets its own settings file.
    EXPECT_EQ(alpha_.Count("ConfigCryptoProvider(window," + alphaIni_ + ")"), 1u);
    // The dialog belongs to the window passed in the call, which takes precedence over the one
    // given at the start.
    EXPECT_EQ(host().Dialogs().at(0).parent, parent);
    // The chosen name is cut to the caller's buffer.
    Play(host(), [&](Dialog& dialog) { dialog.DoubleClick(3); });
    // Five bytes hold four characters and the terminator, so "FakeBoth" comes back as "Fake". The
    // call still answers 1, because a provider was chosen.
    char small[5] = "";
    EXPECT_EQ(ConfigAll(small, sizeof small), 1);
    EXPECT_STREQ(small, "Fake");
}

// A selection can be stored in two places. A default flag writes a Default key into the
// dispatcher's settings file, and a file name writes the ordinary key into that file. The two are
// independent, so the cases cover each alone, both together and neither.
TEST(TessanDialogSelection, TheChoiceIsStoredWhereTheFlagsSay)
{
    // One call with its arguments and the keys it must leave behind; a null key means that nothing
    // is written in that place.
    struct Case
    {
        const char* what;
        bool cipher;
        int32_t isDefault;
        const char* file; // null, "" or a file name in the test folder
        bool doubleClick;
        const char* dispatcherKey; // the one key written in the dispatcher's settings file, or none
        const char* fileKey;       // the one key written in the named file, or none
    };
    // The third case gives the flag and a file, and so expects both keys. The fourth gives
    // neither: the caller still gets the name, but nothing is stored.
    const Case cases[] = {
        {"cipher for a file", true, 0, "choice.ini", false, nullptr, "CipherCryptoProvider"},
        {"default cipher, no file", true, 1, "", true, "DefaultCipherCryptoProvider", nullptr},
        {"default sign and a file", false, 1, "choice.ini", false, "DefaultSignCryptoProvider",
         "SignCryptoProvider"},
        {"sign, nothing stored", false, 0, nullptr, true, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case has its own folder and dispatcher, so a choice stored by one cannot be found
        // by the next.
        TempDir dir;
        const std::string settings = dir / "tessan.ini";
        WriteFile(settings, RegistryIni({{"Beta", FakeModuleSetting("tessan_fake_beta"), ""},
                                         {"Sign", FakeModuleSetting("tessan_fake_sign"), ""},
                                         {"Both", FakeModuleSetting("tessan_fake_both"), ""}}));
        ScriptedDispatcher s(dir / "bin");
        ASSERT_EQ(s.d.Start(settings), 1);
        const std::string file = c.file != nullptr && *c.file != '\0' ? dir / c.file : std::string();
        Play(s.host,
             [&](Dialog& dialog)
             {
                 const auto& lines = dialog.View().lines;
                 // The line is looked up instead of fixed because the list depends on the usage:
                 // the cipher list is Beta, Both and the sign list is Sign, Both.
                 const int both = static_cast<int>(std::find(lines.begin(), lines.end(), "Both [FakeBoth]") -
                                                   lines.begin());
                 // A double click on a line must do the same as highlighting it and pressing
                 // Select, so the cases use both ways.
                 if (c.doubleClick)
                 {
                     dialog.DoubleClick(both);
                 }
                 else
                 {
                     dialog.Highlight(both);
                     dialog.Click(IDC_DEFAULT_BUTTON);
                 }
             });
        char name[64] = "FakeBeta";
        // Null and the empty string are passed as they are, because both must count as no file.
        const char* fileArgument = c.file == nullptr ? nullptr : (*c.file == '\0' ? "" : file.c_str());
        const int32_t result =
            c.cipher
                ? s.d.CPDAPI_SelectCipherCryptoProvider(nullptr, fileArgument, name, sizeof name, c.isDefault)
                : s.d.CPDAPI_SelectSignCryptoProvider(nullptr, fileArgument, name, sizeof name, c.isDefault);
        EXPECT_EQ(result, 1);
        EXPECT_STREQ(name, "FakeBoth");
        for (const char* key : CHOICE_KEYS)
        {
            const bool written = c.dispatcherKey != nullptr && std::string(key) == c.dispatcherKey;
            // The file holds the registered name "Both", whereas the caller's buffer received the
            // reported name "FakeBoth".
            EXPECT_EQ(Profile("CryptoProvidersSettings", key, settings), written ? "Both" : "") << key;
            // An empty value and an absent key read the same through Profile, so HasKey checks
            // that the other keys were not written at all.
            EXPECT_EQ(HasKey("CryptoProvidersSettings", key, settings), written) << key;
            if (!file.empty())
            {
                const bool inFile = c.fileKey != nullptr && std::string(key) == c.fileKey;
                EXPECT_EQ(Profile("CryptoProvidersSettings", key, file), inFile ? "Both" : "") << key;
            }
        }
        char current[64] = "";
        const char* own = c.cipher ? s.d.CPDAPI_GetDefaultCipherCryptoProvider(current, sizeof current)
                                   : s.d.CPDAPI_GetDefaultSignCryptoProvider(current, sizeof current);
        // The default changes only when the flag was given; a choice stored just in a named file
        // leaves it empty.
        EXPECT_STREQ(own, c.isDefault != 0 ? "FakeBoth" : "");
        // What was stored reads back through the dispatcher.
        if (c.fileKey != nullptr)
        {
            char stored[64] = "";
            // Asks for the ordinary choice, as cipher or as sign, and must get "FakeBoth" back
            // from the stored "Both".
            s.d.CPDAPI_GetCryptoProviderName(file.c_str(), stored, sizeof stored, c.cipher ? 1 : 0, 0);
            EXPECT_STREQ(stored, "FakeBoth");
        }
    }
}

// Whatever way the dialog ends without a selection, the call answers 0, clears the caller's name
// and writes nowhere.
TEST_F(TessanDialogProviders, CancellingLeavesTheBufferEmptyAndStoresNothing)
{
    // Each case prepares the host for one dialog, or leaves it unprepared.
    struct Case
    {
        const char* what;
        std::function<void(ScriptedUiHost&)> script;
    };
    const Case cases[] = {
        {"the Close button",
         [](ScriptedUiHost& h) { Play(h, [](Dialog& dialog) { dialog.Click(IDC_CANCEL_BUTTON); }); }},
        {"the window closed", [](ScriptedUiHost& h) { Play(h, [](Dialog& dialog) { dialog.Close(); }); }},
        {"a host that shows nothing", [](ScriptedUiHost&) {}},
        // The host's own answer is not the user's: the dialog never ended with a selection.
        {"a host answering OK by itself",
         [](ScriptedUiHost& h)
         {
             // The last argument makes the host return IDOK while the script merely highlights a
             // line, so an answer of OK must not be enough to count as a selection.
             Play(
                 h, [](Dialog& dialog) { dialog.Highlight(1); }, shlib::IDOK);
         }},
        {"a command after closing",
         [](ScriptedUiHost& h)
         {
             Play(h,
                  [](Dialog& dialog)
                  {
                      // The dialog has already ended with 0 here; the double click that follows
                      // would select FakeBeta if it were still obeyed, and must not replace that
                      // result.
                      dialog.Click(IDC_CANCEL_BUTTON);
                      dialog.DoubleClick(1);
                      EXPECT_EQ(dialog.View().endValue, 0);
                  });
         }},
    };
    const std::string file = dir_ / "choice.ini";
    const std::string before = ReadFile(settings_);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.script(host());
        char name[64] = "FakeBeta";
        // Asks for a default choice and names a file, so a selection taken by mistake would show
        // in the settings file and in choice.ini.
        EXPECT_EQ(d().CPDAPI_SelectCipherCryptoProvider(nullptr, file.c_str(), name, sizeof name, 1), 0);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(ReadFile(settings_), before);
        // The file must not even be created.
        EXPECT_FALSE(fs::exists(file));
        char current[64] = "";
        EXPECT_STREQ(d().CPDAPI_GetDefaultCipherCryptoProvider(current, sizeof current), "");
    }
}

// A failure while the dialog runs (here the host itself throws) is shown in a message box over the
// caller's window; nothing is selected.
TEST_F(TessanDialogProviders, AFailureWhileTheDialogRunsIsShownAndSelectsNothing)
{
    using Call = std::function<int32_t(char*, uint32_t)>;
    // Both kinds of call are tried, and the select call asks for a default, so that a choice
    // stored despite the failure would show at the end.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"select",
         [&](char* n, uint32_t s) { return d().CPDAPI_SelectCipherCryptoProvider(WINDOW, "", n, s, 1); }},
        {"configure", [&](char* n, uint32_t s) { return ConfigAll(n, s, WINDOW); }},
    };
    for (const auto& [what, call] : calls)
    {
        SCOPED_TRACE(what);
        // Takes the place of a played dialog: the host throws while the dispatcher is waiting for
        // it. The exception must stop inside the dispatcher, so that the caller sees a plain 0 and
        // an empty name.
        host().ScriptDialog(
            [](const shlib::DialogTemplate&, shlib::DialogProc, shlib::WindowHandle) -> intptr_t
            { throw std::runtime_error("the host lost its display"); });
        char name[64] = "FakeBeta";
        EXPECT_EQ(call(name, sizeof name), 0);
        EXPECT_STREQ(name, "");
        ASSERT_FALSE(host().MessageBoxes().empty());
        const auto& shown = host().MessageBoxes().back();
        EXPECT_EQ(shown.text, "the host lost its display");
        EXPECT_EQ(shown.caption, "Error");
        // The box hangs on the window passed by the caller, as the dialog never came up.
        EXPECT_EQ(shown.parent, WINDOW);
    }
    char current[64] = "";
    EXPECT_STREQ(d().CPDAPI_GetDefaultCipherCryptoProvider(current, sizeof current), "");
}

// Removes one provider that has been started and one that has not, and follows both out of the
// list, the registry and the settings file. Providers that were not touched must stay complete.
TEST_F(TessanDialogProviders, RemovedProvidersLeaveTheRegistryAndTheSettingsFile)
{
    char error[256] = "";
    // Starts FakeAlpha so that its removal has something to stop, which the UninitializeLib count
    // below checks.
    ASSERT_NE(d().InitByName("FakeAlpha", "", error, sizeof error), nullptr) << error;
    // The answers are used in this order: No for the first press on FakeAlpha, Yes for the second,
    // and Yes for FakeBoth.
    host().ScriptMessageBox(shlib::IDNO);
    host().ScriptMessageBox(shlib::IDYES);
    host().ScriptMessageBox(shlib::IDYES);
    Play(host(),
         [&](Dialog& dialog)
         {
             dialog.Highlight(0);
             dialog.Click(IDC_REMOVE_PROVIDER); // No
             EXPECT_EQ(dialog.View().lines.size(), 4u);
             dialog.Click(IDC_REMOVE_PROVIDER); // Yes
             EXPECT_EQ(dialog.View().lines,
                       (std::vector<std::string>{"Beta [FakeBeta]", "Sign [FakeSign]", "Both [FakeBoth]"}));
             EXPECT_EQ(dialog.View().highlighted, 0); // the same line again
             EXPECT_TRUE(dialog.Enabled(IDC_REMOVE_PROVIDER));
             dialog.Highlight(2);
             dialog.Click(IDC_REMOVE_PROVIDER); // Yes: the last line goes, nothing is highlighted
             EXPECT_EQ(dialog.View().lines.size(), 2u);
             EXPECT_EQ(dialog.View().highlighted, -1);
             EXPECT_FALSE(dialog.Enabled(IDC_DEFAULT_BUTTON));
             dialog.Click(IDC_CANCEL_BUTTON);
         });
    char name[64] = "";
    EXPECT_EQ(ConfigAll(name, sizeof name), 0);

    // The press answered with No asked as well, which makes three questions for two removals. The
    // one at index 2 is therefore about FakeBoth.
    ASSERT_EQ(host().MessageBoxes().size(), 3u);
    const auto& question = host().MessageBoxes()[0];
    EXPECT_EQ(question.text, "Are you really want to delete crypto provider  \"FakeAlpha\"?");
    EXPECT_EQ(question.caption, "Attention");
    // The mask leaves only the bits that name the buttons, so an icon in the style does not
    // disturb the comparison.
    EXPECT_EQ(question.style & shlib::MB_TYPEMASK, shlib::MB_YESNO);
    EXPECT_EQ(host().MessageBoxes()[2].text, "Are you really want to delete crypto provider  \"FakeBoth\"?");

    // A started provider is stopped before it goes.
    EXPECT_EQ(alpha_.Count("UninitializeLib(0)"), 1u);
    EXPECT_FALSE(d().Supported("FakeAlpha"));
    EXPECT_FALSE(d().Supported("FakeBoth"));
    EXPECT_TRUE(d().Supported("FakeBeta"));
    for (const char* gone : {"Alpha", "Both"})
    {
        // Both traces must go: the provider's own section and its line in [CryptoProviders]. A
        // line left behind would make the next start look for a module that is no longer named.
        EXPECT_FALSE(HasKey(gone, "Module", settings_)) << gone;
        EXPECT_FALSE(HasKey("CryptoProviders", gone, settings_)) << gone;
    }
    EXPECT_EQ(Profile("CryptoProviders", "Beta", settings_), "1");
    EXPECT_EQ(Profile("Sign", "Module", settings_), FakeModuleSetting("tessan_fake_sign"));

    // A dispatcher started from the file now has only the other two.
    DispatcherCopy later(dir_ / "later");
    ASSERT_EQ(later.Start(settings_), 1);
    EXPECT_FALSE(later.Supported("FakeAlpha"));
    EXPECT_TRUE(later.Supported("FakeSign"));
}

// The key button calls the highlighted provider, and a failure is shown only if the provider
// supplied a text. The name of the settings file tells the fake provider how to behave, which is
// why the cases differ in nothing else.
TEST(TessanDialogKeys, KeyGenerationReachesTheProviderAndShowsItsText)
{
    struct Case
    {
        const char* iniFile;
        const char* shown; // the message box text, or none
    };
    const Case cases[] = {
        {"alpha.ini", nullptr},
        {"refuse-keys.ini", "FakeAlpha refuses to make a key"},
        {"quiet.ini", nullptr}, // failed without a text: nothing shown
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.iniFile);
        TempDir dir;
        const std::string settings = dir / "tessan.ini";
        const std::string ini = dir / c.iniFile;
        WriteFile(settings, RegistryIni({{"Beta", FakeModuleSetting("tessan_fake_beta"), ""},
                                         {"Alpha", FakeModuleSetting("tessan_fake_alpha"), ini}}));
        ScriptedDispatcher s(dir / "bin");
        FakeModule alpha("tessan_fake_alpha");
        // Starts in Russian, language 25, so the number in the recorded call can be seen to be the
        // dispatcher's language.
        ASSERT_EQ(s.d.Start(settings, nullptr, 0, nullptr, 25), 1);
        Play(s.host,
             [&](Dialog& dialog)
             {
                 dialog.Highlight(0);
                 EXPECT_FALSE(dialog.Enabled(IDC_CREATE_KEY));
                 // The button is disabled, and pressing it must reach no provider.
                 dialog.Click(IDC_CREATE_KEY); // FakeBeta makes no keys
                 dialog.Highlight(1);
                 dialog.Click(IDC_CREATE_KEY);
                 dialog.Click(IDC_CANCEL_BUTTON);
             });
        char name[64] = "";
        EXPECT_EQ(s.d.CPDAPI_ConfigCryptoProviders(nullptr, name, sizeof name, 3), 0);
        // The provider's handle, the dispatcher's language, the dialog as parent, its own settings file.
        EXPECT_EQ(alpha.Count("GenerateNewKey(25,1,1,window," + ini + ")"), 1u);
        // The provider must be called with the handle the dispatcher holds for it.
        EXPECT_EQ(alpha.LastHandle(),
                  s.d.CPDAPI_GetCryptoProviderHandle(21, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0));
        if (c.shown == nullptr)
        {
            // Holds for the success and for the silent failure alike; neither brings up a box.
            EXPECT_TRUE(s.host.MessageBoxes().empty());
            continue;
        }
        ASSERT_EQ(s.host.MessageBoxes().size(), 1u);
        EXPECT_EQ(s.host.MessageBoxes()[0].text, c.shown);
        // The caption is Russian in every language.
        EXPECT_EQ(s.host.MessageBoxes()[0].caption, Cp1251<"Генерация ключевой пары и сертификата">);
        EXPECT_EQ(s.host.MessageBoxes()[0].style & shlib::MB_ICONERROR, shlib::MB_ICONERROR);
    }
}

// Three kinds of provider share one button. Alpha is called straight away with the last choice
// made, Kovi gets the certificate dialog first, and Beta, which has no such function, is left
// alone. The choice made in Kovi's dialog is remembered and used for Alpha's second call.
TEST(TessanDialogCertificates, InstallationReachesTheProviderWithOrWithoutTheDialog)
{
    TempDir dir;
    const std::string settings = dir / "tessan.ini";
    WriteFile(settings, RegistryIni({{"Alpha", FakeModuleSetting("tessan_fake_alpha"), ""},
                                     {"Kovi", KoviModuleSetting(), ""},
                                     {"Beta", FakeModuleSetting("tessan_fake_beta"), ""}}));
    ScriptedDispatcher s(dir / "bin");
    FakeModule alpha("tessan_fake_alpha");
    FakeModule kovi(FakeModule::File{KoviModulePath()});
    ASSERT_EQ(s.d.Start(settings), 1);
    ASSERT_TRUE(s.d.Supported("FakeKovi"));
    // Both records are compared as a whole below, so the calls from the start must be dropped
    // first.
    alpha.Reset();
    kovi.Reset();
    // The fake provider goes by the file's name: the first is refused with a text, the second
    // without one, and the third is accepted.
    const std::string refused = dir / "refuse.cer";
    const std::string quiet = dir / "quiet.cer";
    const std::string good = dir / "good.cer";
    ScriptedUiHost& host = s.host;

    Play(host,
         [&](Dialog& dialog)
         {
             // Without the dialog: the last choice, at first Standard Key Storage and no file.
             dialog.Highlight(0);
             dialog.Click(IDC_INSTALL_CERTIFICATE);
             // The outside provider known by its module gets the dialog.
             dialog.Highlight(1);
             dialog.Click(IDC_INSTALL_CERTIFICATE);
             // Without the dialog again: what was chosen in it.
             dialog.Highlight(0);
             dialog.Click(IDC_INSTALL_CERTIFICATE);
             // A provider without the function installs nothing, even when the button is pressed.
             dialog.Highlight(2);
             dialog.Click(IDC_INSTALL_CERTIFICATE);
             dialog.Click(IDC_CANCEL_BUTTON);
         });
    // Queued second, so it is used by the only press that opens another dialog, the one on Kovi.
    Play(host,
         [&](Dialog& dialog)
         {
             EXPECT_EQ(dialog.TemplateId(), CERTIFICATE_DIALOG);
             EXPECT_STREQ(dialog.Layout().caption, "Certificate installation");
             EXPECT_EQ(dialog.View().checked, IDC_STANDARD_STORAGE);
             // Without a file the dialog shows its own error and does not call the provider, so
             // Kovi's record starts with refuse.cer.
             dialog.Click(IDC_DEFAULT_BUTTON); // no file yet
             dialog.Click(IDC_ETOKEN);
             EXPECT_EQ(dialog.View().checked, IDC_ETOKEN);
             host.ScriptFile(File(refused));
             dialog.Click(IDC_CHOOSE_CERTIFICATE);
             EXPECT_EQ(dialog.Text(IDC_CERTIFICATE_PATH), refused);
             dialog.Click(IDC_DEFAULT_BUTTON); // refused with a text
             // Typing the path works as well as choosing it, which is why only one file request is
             // counted later.
             dialog.Type(IDC_CERTIFICATE_PATH, quiet);
             dialog.Click(IDC_DEFAULT_BUTTON); // refused without a text
             // A refusal, with or without a text, leaves the dialog open for another try.
             EXPECT_FALSE(dialog.View().ended);
             dialog.Type(IDC_CERTIFICATE_PATH, good);
             dialog.Click(IDC_JACARTA);
             dialog.Click(IDC_DEFAULT_BUTTON);
             EXPECT_TRUE(dialog.View().ended);
             EXPECT_EQ(dialog.View().endValue, 1);
         });
    char name[64] = "";
    EXPECT_EQ(s.d.CPDAPI_ConfigCryptoProviders(nullptr, name, sizeof name, 3), 0);

    // Alpha's first call carries storage 3, the standard one, and an empty path. The second
    // carries 1 and good.cer, the storage and file last chosen in Kovi's dialog.
    EXPECT_EQ(alpha.Journal(),
              "InstallCertificate(9,window,3,1,,260);InstallCertificate(9,window,1,1," + good + ",260);");
    // Storage 2 is the eToken choice, used for the two refused files; switching to JaCarta makes
    // it 1 for the file that is accepted.
    EXPECT_EQ(kovi.Journal(), "InstallCertificate(9,window,2,1," + refused +
                                  ",260);InstallCertificate(9,window,2,1," + quiet +
                                  ",260);InstallCertificate(9,window,1,1," + good + ",260);");
    ASSERT_EQ(host.FileRequests().size(), 1u);
    EXPECT_EQ(host.FileRequests()[0].title, "Select certificate file");
    ASSERT_EQ(host.FileRequests()[0].filters.size(), 1u);
    EXPECT_EQ(host.FileRequests()[0].filters[0].name, "Certificate Files");
    EXPECT_EQ(host.FileRequests()[0].filters[0].pattern, "*.cer");

    struct Shown
    {
        std::string text;
        std::string caption;
        uint32_t icon;
    };
    // The boxes in the order they appeared: Alpha's first installation, Kovi's press without a
    // file, the refusal of refuse.cer, Kovi's success and Alpha's second installation. quiet.cer
    // and the press on Beta add none.
    const Shown shown[] = {
        {"Certificate installed successfully", "Certificate installation", 0x40},
        {"Select certificate file", "Error", shlib::MB_ICONERROR},
        {"FakeKovi refuses the certificate", "Certificate installation", shlib::MB_ICONERROR},
        {"Certificate installed successfully", "Certificate installation", 0x40},
        {"Certificate installed successfully", "Certificate installation", 0x40},
    };
    // Asserted before the loop, which indexes both lists with the same number.
    ASSERT_EQ(host.MessageBoxes().size(), std::size(shown));
    for (size_t i = 0; i < std::size(shown); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(host.MessageBoxes()[i].text, shown[i].text);
        EXPECT_EQ(host.MessageBoxes()[i].caption, shown[i].caption);
        // The mask 0xF0 keeps the bits that choose the icon and drops those for the buttons.
        EXPECT_EQ(host.MessageBoxes()[i].style & 0xF0, shown[i].icon);
    }
}

// Starts a dispatcher in each language, opens all three dialogs in one run, and checks captions,
// button labels, file dialog title and error text against that language.
TEST(TessanDialogTexts, DialogsAndTextsFollowTheDispatchersLanguage)
{
    struct Case
    {
        // The language number given at the start, 9 for English and 25 for Russian; the field
        // after it is the language in which the host must be asked for the dialog templates.
        uint16_t language;
        uint16_t resourceLanguage;
        const char* providersCaption;
        const char* selectLabel;
        const char* addCaption;
        const char* addLabel;
        const char* certificateCaption;
        const char* installLabel;
        const char* certificateTitle;
        const char* noFileText;
        const char* noFileCaption;
    };
    const Case cases[] = {
        {9, shlib::LANGID_ENGLISH, "Cryptographic providers", "&Select", "Add new crypto provider", "&Add",
         "Certificate installation", "Install", "Select certificate file", "Select certificate file",
         "Error"},
        {25, shlib::LANGID_RUSSIAN, Cp1251<"Крипто-провайдеры">, Cp1251<"&Выбрать">,
         Cp1251<"Добавление крипто-провайдера">, Cp1251<"&Добавить">, Cp1251<"Установка сертификата">,
         Cp1251<"Установить">, Cp1251<"Выберите сертификат">, Cp1251<"Выберите файл сертификата">,
         Cp1251<"Ошибка">},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.language);
        TempDir dir;
        const std::string settings = dir / "tessan.ini";
        WriteFile(settings, RegistryIni({{"Kovi", KoviModuleSetting(), ""}}));
        ScriptedDispatcher s(dir / "bin");
        ASSERT_EQ(s.d.Start(settings, nullptr, 0, nullptr, c.language), 1);
        // Filled by the three scripts in turn, so the order is providers, add, certificate, and
        // the comparison below depends on it.
        std::vector<std::string> captions;
        std::vector<std::string> labels;
        Play(s.host,
             [&](Dialog& dialog)
             {
                 captions.push_back(dialog.Layout().caption);
                 // All three dialogs use the same control number for their main button, so this
                 // reads Select, then Add, then Install.
                 labels.push_back(dialog.ControlText(IDC_DEFAULT_BUTTON));
                 // Opens the add dialog, which uses the second script and is closed again before
                 // the next line runs; the certificate button then uses the third.
                 dialog.Click(IDC_ADD_PROVIDER);
                 dialog.Highlight(0);
                 dialog.Click(IDC_INSTALL_CERTIFICATE);
                 dialog.Click(IDC_CANCEL_BUTTON);
             });
        Play(s.host,
             [&](Dialog& dialog)
             {
                 captions.push_back(dialog.Layout().caption);
                 labels.push_back(dialog.ControlText(IDC_DEFAULT_BUTTON));
                 dialog.Click(IDC_CANCEL_BUTTON);
             });
        Play(s.host,
             [&](Dialog& dialog)
             {
                 captions.push_back(dialog.Layout().caption);
                 labels.push_back(dialog.ControlText(IDC_DEFAULT_BUTTON));
                 dialog.Click(IDC_CHOOSE_CERTIFICATE); // the file dialog is cancelled
                 // Nothing was chosen, so this press brings up the message about the absent file,
                 // the only box in the run.
                 dialog.Click(IDC_DEFAULT_BUTTON);
                 dialog.Click(IDC_CANCEL_BUTTON);
             });
        char name[64] = "";
        EXPECT_EQ(s.d.CPDAPI_ConfigCryptoProviders(nullptr, name, sizeof name, 3), 0);
        EXPECT_EQ(captions,
                  (std::vector<std::string>{c.providersCaption, c.addCaption, c.certificateCaption}));
        EXPECT_EQ(labels, (std::vector<std::string>{c.selectLabel, c.addLabel, c.installLabel}));
        ASSERT_EQ(s.host.Dialogs().size(), 3u);
        for (const auto& shown : s.host.Dialogs())
        {
            EXPECT_EQ(shown.language, c.resourceLanguage);
        }
        // A cancelled file dialog still counts as a request, so its title can be checked.
        ASSERT_EQ(s.host.FileRequests().size(), 1u);
        EXPECT_EQ(s.host.FileRequests()[0].title, c.certificateTitle);
        ASSERT_EQ(s.host.MessageBoxes().size(), 1u);
        EXPECT_EQ(s.host.MessageBoxes()[0].text, c.noFileText);
        EXPECT_EQ(s.host.MessageBoxes()[0].caption, c.noFileCaption);
    }
}

// While one dialog is open, another call gets the cancel answer, whether it comes from inside the
// dialog on the same thread or from another thread. The open dialog carries on undisturbed.
TEST_F(TessanDialogProviders, OneDialogRunsAtATime)
{
    // Starts at -1, an answer not expected from either call, so a call that was never made cannot
    // pass for a refused one.
    int32_t sameThread = -1;
    int32_t otherThread = -1;
    char sameName[64] = "FakeBeta";
    char otherName[64] = "FakeBeta";
    Play(host(),
         [&](Dialog& dialog)
         {
             sameThread = d().CPDAPI_SelectSignCryptoProvider(nullptr, "", sameName, sizeof sameName, 0);
             std::thread other(
                 [&] {
                     otherThread = d().CPDAPI_ConfigCryptoProviders(nullptr, otherName, sizeof otherName, 3);
                 });
             // The script waits here while the dialog is still open. The second call must
             // therefore be refused at once; if it waited for the dialog to close, both would wait
             // for ever.
             other.join();
             // FakeBeta was preselected by the caller's name, so Select returns it and the outer
             // call answers 1 in spite of the two refused ones.
             dialog.Click(IDC_DEFAULT_BUTTON);
         });
    char name[64] = "FakeBeta";
    EXPECT_EQ(ConfigAll(name, sizeof name), 1);
    EXPECT_STREQ(name, "FakeBeta");
    EXPECT_EQ(sameThread, 0);
    EXPECT_EQ(otherThread, 0);
    // A refused call clears its buffer just as a cancelled dialog does.
    EXPECT_STREQ(sameName, "");
    EXPECT_STREQ(otherName, "");
    EXPECT_EQ(host().Dialogs().size(), 1u);

    // Once it is closed, the next one opens.
    Play(host(), [&](Dialog& dialog) { dialog.Click(IDC_CANCEL_BUTTON); });
    // The refusals must not leave the dispatcher blocked: this call opens the second dialog, which
    // the count below confirms.
    EXPECT_EQ(ConfigAll(name, sizeof name), 0);
    EXPECT_EQ(host().Dialogs().size(), 2u);
}

// With no scripted host there is nobody to answer a dialog, so each call must return 0 without
// waiting, clear the name and store nothing.
TEST(TessanDialogProduction, EveryCallReturnsTheCancelAnswerAtOnce)
{
    TempDir dir;
    const std::string settings = dir / "tessan.ini";
    WriteFile(settings, RegistryIni({{"Beta", FakeModuleSetting("tessan_fake_beta"), ""},
                                     {"Sign", FakeModuleSetting("tessan_fake_sign"), ""}}));
    DispatcherCopy d(dir / "bin"); // the production build: no UI host can be installed
    ASSERT_EQ(d.Start(settings), 1);
    const std::string before = ReadFile(settings);
    const std::string file = dir / "choice.ini";
    using Call = std::function<int32_t(char*, uint32_t)>;
    // The select calls name a file, and the first also asks for a default, so a choice stored by
    // mistake would show in one of the two files.
    const std::pair<const char*, Call> calls[] = {
        {"select cipher", [&](char* n, uint32_t s)
         { return d.CPDAPI_SelectCipherCryptoProvider(WINDOW, file.c_str(), n, s, 1); }},
        {"select sign", [&](char* n, uint32_t s)
         { return d.CPDAPI_SelectSignCryptoProvider(nullptr, file.c_str(), n, s, 0); }},
        {"configure", [&](char* n, uint32_t s) { return d.CPDAPI_ConfigCryptoProviders(WINDOW, n, s, 3); }},
    };
    for (const auto& [what, call] : calls)
    {
        SCOPED_TRACE(what);
        char name[64] = "FakeBeta";
        EXPECT_EQ(call(name, sizeof name), 0);
        EXPECT_STREQ(name, "");
        // A null buffer of size 0 must be accepted as well; there is then no name to read or to
        // clear.
        EXPECT_EQ(call(nullptr, 0), 0); // no buffer at all
    }
    EXPECT_EQ(ReadFile(settings), before);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(d.Supported("FakeBeta"));
    // Looks the test entry up by name in the loaded library, where it must not be found.
    EXPECT_EQ(dlsym(d.Handle(), "TessanTest_SetUiHost"), nullptr);
}

} // namespace
