// The provider's two dialogs played through a scripted UI host: the log-in dialog's server list, its
// refusals and its answer, the settings dialog's fields, refusals and save; and both cancelled when
// nobody plays them.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Credentials.h"
#include "DialogProtocol.h"
#include "Dialogs.h"
#include "KeyHandlers.h"
#include "ProviderResources.h"
#include "mordal32/Mordal32.h"
#include "shlib/Module.h"
#include "shlib/ScriptedUiHost.h"
#include "testsupport/MordalKeyBases.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempDir.h"

namespace
{

using namespace mordal32_pr;
using namespace mordal32_pr::dialogs;
using shlib::ScriptedUiHost;

// The fixture's TearDown gives the settings strings to vFree, so each one put into vSettings must
// come from the library's allocator and not from a literal or a std::string. The size counts the
// terminator, so an empty text still makes a block of one byte.
char* DialogLibraryCopy(const std::string& text)
{
    char* copy = static_cast<char*>(vMalloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Reports three users (one in code page 866) for a ".jdq" base, as a key base would.
vResult ThreeUsers(vKeyBase* base, const char*, const char* const*, int, const unsigned char*, long)
{
    // The names come unsorted on purpose, so that the log-in test can tell a sorted list from one
    // in order of arrival. The third is "Иван" in code page 866, which the dialog must show in
    // Windows-1251.
    for (const char* user : {"zeta-server", "alpha-server", "\x88\xA2\xA0\xAD"})
    {
        vVarKeyIs(base, user, nullptr, -1, 0, 0, 0, nullptr, 0);
    }
    // The names have already gone out through vVarKeyIs; the result only says that no key was
    // found.
    return V_NOT_FOUND;
}

// One open dialog as a host script sees it: messages in, view out.
class PlayedDialog
{
public:
    // WM_INITDIALOG goes out at once, so the fields are already filled when the first step looks
    // at View().
    PlayedDialog(shlib::DialogProc procedure, shlib::WindowHandle window)
        : procedure_(procedure), window_(window)
    {
        procedure_(window_, WM_INITDIALOG, 0, 0);
    }
    void Type(int control, const std::string& text)
    {
        // The text travels as a bare pointer in the last parameter and is often a temporary made
        // from a literal, so it is good only until this call returns.
        procedure_(window_, WM_COMMAND, CommandParam(control, EN_CHANGE),
                   reinterpret_cast<intptr_t>(text.c_str()));
    }
    void Press(int control) { procedure_(window_, WM_COMMAND, CommandParam(control, BN_CLICKED), 0); }
    const DialogView& View() const
    {
        // The procedure answers DM_GETVIEW with the view's address. Steps copy what they need into
        // the test's own variables, since the checks run after the dialog has closed.
        return *reinterpret_cast<const DialogView*>(procedure_(window_, DM_GETVIEW, 0, 0));
    }

private:
    shlib::DialogProc procedure_;
    shlib::WindowHandle window_;
};

// The library's key bases and work folder pointed at a test folder; the scripted host installed.
class MordalDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shlib::ThisModule().Attach(mordal32_pr::Resources(), shlib::ModuleProfile{});
        ASSERT_EQ(vInit(nullptr, nullptr), V_OK);
        // A shallow copy: saved_ keeps the library's own string pointers. The four assignments
        // below may therefore overwrite them without a vFree, and TearDown can put them back.
        saved_ = *vSettings;
        vSettings->work_dir = DialogLibraryCopy(dir_.Path());
        vSettings->cfg_file = DialogLibraryCopy(dir_ / "mordal.cfg");
        vSettings->pubring = DialogLibraryCopy("servers.jdq");
        // An empty secret base name lets the settings test see the default, SECRING.TXK, in the
        // field.
        vSettings->secring = DialogLibraryCopy("");
        shlib::ThisModule().SetUiHost(&host_);
    }
    void TearDown() override
    {
        // Key handlers are kept outside the fixture, so one set by a test would go on serving the
        // next test's bases.
        ForgetKeyHandlers();
        // host_ dies with the fixture, so the module must let go of its address first.
        shlib::ThisModule().SetUiHost(nullptr);
        // Frees what the record holds now, not what SetUp put there, because a test may have
        // replaced a string, as the test of several public bases does with pubring.
        for (char* text : {vSettings->work_dir, vSettings->cfg_file, vSettings->pubring, vSettings->secring})
        {
            vFree(text);
        }
        // Only the four replaced pointers go back; the other settings were not touched by SetUp.
        vSettings->work_dir = saved_.work_dir;
        vSettings->cfg_file = saved_.cfg_file;
        vSettings->pubring = saved_.pubring;
        vSettings->secring = saved_.secring;
    }

    // Plays the next dialog with the steps; the dialog's view when the steps are done.
    void Play(std::function<void(PlayedDialog&)> steps)
    {
        // Play only queues the script; the steps run later, inside AskCredentials or
        // ConfigureKeyBases. They are copied into the lambda, but the locals they capture by
        // reference must outlive that call.
        host_.ScriptDialog(
            [this, steps](const shlib::DialogTemplate& dialog, shlib::DialogProc procedure,
                          shlib::WindowHandle window)
            {
                templateId_ = dialog.id;
                caption_ = static_cast<const DialogLayout*>(dialog.body)->caption;
                PlayedDialog played(procedure, window);
                steps(played);
                return intptr_t{0};
            });
    }

    testsupport::TempDir dir_{"mordal-dialogs"};
    ScriptedUiHost host_;
    vSettingsRecord saved_{};
    uint16_t templateId_ = 0;
    std::string caption_;
};

// Plays three presses of OK in one dialog: one with no user name, one with no password, one with
// both. The first two must leave the dialog open with the focus on the empty field.
TEST_F(MordalDialogs, LoginListsTheServersRefusesEmptyFieldsAndAnswers)
{
    ASSERT_EQ(SetKeyHandler(CRYPTO_KEY_HANDLER, reinterpret_cast<CryptoKeyHandlerFunction>(&ThreeUsers),
                            nullptr, 0),
              1);
    std::vector<std::string> items;
    std::string preselected;
    std::vector<int> focus;
    // One answer is queued for each refusal the steps provoke, two in all.
    host_.ScriptMessageBox(shlib::IDOK);
    host_.ScriptMessageBox(shlib::IDOK);
    Play(
        [&](PlayedDialog& d)
        {
            items = d.View().comboItems;
            // The credentials below name the server only as "zeta"; the dialog must pick the full
            // entry that fits it.
            preselected = d.View().texts.at(IDC_SERVER_NAME);
            EXPECT_EQ(d.View().texts.at(IDC_USER_NAME), "gate");
            d.Type(IDC_USER_NAME, "");
            d.Press(IDC_OK);
            focus.push_back(d.View().focus);
            d.Type(IDC_USER_NAME, "trader");
            d.Type(IDC_PASSWORD, "");
            d.Press(IDC_OK);
            focus.push_back(d.View().focus);
            d.Type(IDC_PASSWORD, "typed");
            d.Press(IDC_OK);
        });
    Credentials credentials;
    std::strcpy(credentials.userName, "gate");
    std::strcpy(credentials.password, "pw");
    std::strcpy(credentials.serverName, "zeta");
    ASSERT_TRUE(AskCredentials(credentials, nullptr, {}));
    EXPECT_EQ(templateId_, LOGIN_DIALOG);
    EXPECT_EQ(caption_, "User identification");
    // Sorted by bytes: 'a' is 0x61, 'z' is 0x7A and the Cyrillic capital is 0xC8, so the third
    // name comes last.
    EXPECT_EQ(items, (std::vector<std::string>{"alpha-server", "zeta-server", "\xC8\xE2\xE0\xED"}));
    EXPECT_EQ(preselected, "zeta-server");
    EXPECT_EQ(focus, (std::vector<int>{IDC_USER_NAME, IDC_PASSWORD}));
    ASSERT_EQ(host_.MessageBoxes().size(), 2u);
    EXPECT_EQ(host_.MessageBoxes()[0].text, "Not defined user name");
    EXPECT_EQ(host_.MessageBoxes()[0].caption, "Error");
    EXPECT_EQ(host_.MessageBoxes()[1].text, "Not defined user password");
    EXPECT_STREQ(credentials.userName, "trader");
    EXPECT_STREQ(credentials.password, "typed");
    // The answer carries the full name from the list, not the "zeta" that was passed in.
    EXPECT_STREQ(credentials.serverName, "zeta-server");
}

// The server list holds the users of every public key base, of either kind, not of the first alone.
TEST_F(MordalDialogs, LoginListsTheServersOfEveryPublicBase)
{
    const testsupport::ScopedEnvironment bits("MORDAL_KEY_BITS", "256");
    const std::string bases[] = {dir_ / "first.txk", dir_ / "second.pgp", dir_ / "third.txk"};
    const char* servers[] = {"server-1", "server-2", "server-3"};
    for (int i = 0; i < 3; ++i)
    {
        testsupport::AddMordalUser(servers[i], "", bases[i]);
    }
    // The fixture's string is freed before it is replaced, because TearDown will see only the new
    // one.
    vFree(vSettings->pubring);
    // Several bases go into the one setting, joined by '|'.
    vSettings->pubring = DialogLibraryCopy(bases[0] + "|" + bases[1] + "|" + bases[2]);
    std::vector<std::string> items;
    // The steps only read the list and press nothing, so the dialog's answer is left unchecked.
    Play([&](PlayedDialog& d) { items = d.View().comboItems; });
    Credentials credentials;
    AskCredentials(credentials, nullptr, {});
    EXPECT_EQ(items, (std::vector<std::string>{"server-1", "server-2", "server-3"}));
}

// The first OK finds pub.txk in the work folder but no SECRING.TXK, so it is refused with the
// focus on the secret keys; the second, with sec.txk typed, saves.
TEST_F(MordalDialogs, SettingsShowTheKeyBasesRefuseAMissingFileAndSave)
{
    // Empty files will do, as the dialog accepts them by their presence.
    dir_.Write("pub.txk", "");
    dir_.Write("sec.txk", "");
    std::string shownConfiguration;
    int focus = 0;
    host_.ScriptMessageBox(shlib::IDOK);
    Play(
        [&](PlayedDialog& d)
        {
            shownConfiguration = d.View().texts.at(IDC_CONFIGURATION_FILE);
            EXPECT_EQ(d.View().texts.at(IDC_PUBLIC_KEYS), "servers.jdq");
            EXPECT_EQ(d.View().texts.at(IDC_SECRET_KEYS), "SECRING.TXK");
            d.Type(IDC_PUBLIC_KEYS, "pub.txk");
            d.Press(IDC_OK);
            focus = d.View().focus;
            d.Type(IDC_SECRET_KEYS, "sec.txk");
            d.Press(IDC_OK);
        });
    ASSERT_TRUE(ConfigureKeyBases(nullptr, {}));
    EXPECT_EQ(templateId_, SETTINGS_DIALOG);
    EXPECT_EQ(caption_, "Current settings");
    EXPECT_EQ(shownConfiguration, dir_ / "mordal.cfg");
    EXPECT_EQ(focus, IDC_SECRET_KEYS);
    ASSERT_EQ(host_.MessageBoxes().size(), 1u);
    EXPECT_EQ(host_.MessageBoxes()[0].text, "Selected file with secret keys not exist");
    // The names are saved as they were typed, without the work folder, and each line ends in CR
    // LF.
    EXPECT_EQ(dir_.Read("mordal.cfg"), "PUBRING=pub.txk\r\nSECRING=sec.txk\r\n");
}

TEST_F(MordalDialogs, NobodyAtTheScreenCancelsBoth)
{
    shlib::ThisModule().SetUiHost(nullptr);
    Credentials credentials;
    EXPECT_FALSE(AskCredentials(credentials, nullptr, {}));
    EXPECT_FALSE(ConfigureKeyBases(nullptr, {}));
    // A cancelled settings dialog must not leave a configuration file behind.
    EXPECT_FALSE(dir_.Exists("mordal.cfg"));
}

} // namespace
