// The proxy dialogs played by a scripted host: enabling rules, the Enter checks and their texts, the
// login dialog, and xw_tcp_config_proxy_settings over a settings file and a record.
#include "XwGuardedBlock.h"
#include "XwProxySources.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

using namespace xw_link;

namespace
{
// Plays queued scripts; with none left a dialog ends without being played, as in production.
class TestHost final : public shlib::UiHost
{
public:
    using Script = std::function<void(shlib::DialogProc, shlib::WindowHandle)>;
    // Consumed from the front, one script for each RunDialog call, so a test that opens two
    // dialogs and wants both played must queue two scripts in calling order.
    std::deque<Script> scripts;
    std::vector<std::pair<std::string, std::string>> boxes;
    // Holds the ids of unplayed dialogs too, because the id is stored before the queue is looked
    // at. A test can therefore count how often a dialog was asked for, whether or not it was
    // played.
    std::vector<uint16_t> dialogs;

    intptr_t RunDialog(const shlib::DialogTemplate& dialog, shlib::DialogProc procedure,
                       shlib::WindowHandle) override
    {
        dialogs.push_back(dialog.id);
        // With an empty queue the procedure gets no message at all, not even DM_INITDIALOG, and
        // the caller sees the value of a cancelled dialog.
        if (scripts.empty())
            return shlib::IDCANCEL;
        // The script leaves the queue before it runs, so a dialog opened from inside a script
        // would take the next script and not the same one again.
        Script script = std::move(scripts.front());
        scripts.pop_front();
        // The address of this local serves as the window handle: it is not null and stays unique
        // while the dialog runs. It dangles once RunDialog returns, so a script must not keep it.
        int window = 0;
        // Initialisation comes before the script, so the script's first message finds a dialog
        // that has already handled DM_INITDIALOG.
        procedure(&window, DM_INITDIALOG, 0, 0);
        script(procedure, &window);
        // The same 0 comes back whether the script clicked Enter or nothing at all, so this value
        // says nothing about the outcome. A test learns that from the caller's result and from the
        // records.
        return 0;
    }
    int ShowMessageBox(shlib::WindowHandle, const char* text, const char* caption, uint32_t) override
    {
        // Keeps text first and caption second, then answers OK at once, so a refused Enter can be
        // checked without anything waiting for a user.
        boxes.emplace_back(text, caption);
        return shlib::IDOK;
    }
    // From here on the host answers that there is no file choice, no geometry and no control. What
    // the tests check is the state kept by the dialog objects, so these answers need no real
    // windows behind them.
    bool ChooseFile(const shlib::FileDialogRequest&, shlib::FileDialogAnswer&) override { return false; }
    bool WindowRect(shlib::WindowHandle, shlib::Rect&) override { return false; }
    bool DesktopRect(shlib::Rect&) override { return false; }
    bool WorkAreaNearest(shlib::WindowHandle, shlib::Rect&) override { return false; }
    shlib::WindowHandle Parent(shlib::WindowHandle) override { return nullptr; }
    void MoveWindow(shlib::WindowHandle, int, int, bool) override {}
    shlib::WindowHandle Control(shlib::WindowHandle, int) override { return nullptr; }
    bool IsVisible(shlib::WindowHandle) override { return false; }
    shlib::WindowHandle Focus() override { return nullptr; }
    void SetFocus(shlib::WindowHandle) override {}
    shlib::WindowHandle NextTabControl(shlib::WindowHandle, shlib::WindowHandle) override { return nullptr; }
    void Enable(shlib::WindowHandle, bool) override {}
    std::vector<std::string> ListItems(shlib::WindowHandle) override { return {}; }
    int TextWidth(shlib::WindowHandle, const std::string&) override { return 0; }
    void SetHorizontalExtent(shlib::WindowHandle, int) override {}
};

std::string Texts(uint32_t id)
{
    switch (id)
    {
    case xw_shared::MSG_PROXY_PORT_NOT_SET:
        return "Proxy server port was not set.";
    case xw_shared::MSG_PROXY_ADDRESS_NOT_SET:
        return "Proxy server IP address was not set.";
    case xw_shared::MSG_PROXY_ADDRESS_WRONG:
        // The text stops after the opening quote because the code that uses it appends the
        // address, the closing quote and a line break, as the third row of EnterChecks expects.
        return "Wrong proxy server IP address given: '";
    case xw_shared::MSG_ERROR:
        return "Error!";
    default:
        // Ids outside the cases above count as kind names, numbered from MSG_PROXY_HTTP: that id
        // gives "kind 1" and the id after it "kind 2". The four names expected in the enabling
        // test therefore need consecutive message ids.
        return "kind " + std::to_string(id - xw_shared::MSG_PROXY_HTTP + 1);
    }
}

// Sends what an edit control would report: control id and notification packed into the first
// parameter, the text's address in the second. The pointer needs to live only for this synchronous
// call.
void Type(shlib::DialogProc procedure, shlib::WindowHandle window, int control, const char* text)
{
    procedure(window, DM_COMMAND, DialogCommand(control, NOTIFY_TEXT), reinterpret_cast<intptr_t>(text));
}

void Click(shlib::DialogProc procedure, shlib::WindowHandle window, int control)
{
    procedure(window, DM_COMMAND, DialogCommand(control, NOTIFY_CLICKED), 0);
}

// The cast is unchecked, so this may be used only with the procedure of the proxy settings dialog.
// The login dialog answers DM_GETMODEL with another type, and its test casts for itself.
ProxySettingsDialog* Model(shlib::DialogProc procedure, shlib::WindowHandle window)
{
    return reinterpret_cast<ProxySettingsDialog*>(procedure(window, DM_GETMODEL, 0, 0));
}
} // namespace

// Drives the dialog object directly, with no script: each change of a control is followed by
// Command for that control, as its notification would arrive, before the enabled states are read.
TEST(XwProxyDialogsTest, EnablingFollowsUseKindAndPasswordMode)
{
    TestHost host;
    xw_proxy_settings start = {};
    start.version = XW_PROXY_VERSION_29;
    start.kind = XW_PROXY_HTTP;
    ProxySettingsDialog dialog(start, Texts, host);
    EXPECT_EQ(dialog.KindNames(), (std::vector<std::string>{"kind 1", "kind 2", "kind 3", "kind 4"}));
    EXPECT_FALSE(dialog.Enabled(IDC_PROXY_ADDRESS));
    EXPECT_TRUE(dialog.Enabled(IDC_ENTER));
    dialog.SetChecked(IDC_USE_PROXY, true);
    dialog.Command(IDC_USE_PROXY);
    EXPECT_TRUE(dialog.Enabled(IDC_PROXY_ADDRESS) && dialog.Enabled(IDC_PROXY_PORT) &&
                dialog.Enabled(IDC_PROXY_KIND));
    EXPECT_FALSE(dialog.Enabled(IDC_PASSWORD_FROM_FILE));
    // List positions start at 0 and kinds at 1, hence the subtraction.
    dialog.SelectKind(XW_PROXY_SOCKS5_AUTH - 1);
    dialog.Command(IDC_PROXY_KIND);
    EXPECT_TRUE(dialog.Enabled(IDC_PASSWORD_PROMPT) && dialog.Enabled(IDC_PASSWORD_FROM_FILE));
    // A kind with authentication opens the choice of password mode first. Name and password stay
    // closed until the password is to come from the file.
    EXPECT_FALSE(dialog.Enabled(IDC_PROXY_USER));
    dialog.SetChecked(IDC_PASSWORD_FROM_FILE, true);
    dialog.Command(IDC_PASSWORD_FROM_FILE);
    EXPECT_TRUE(dialog.Enabled(IDC_PROXY_USER) && dialog.Enabled(IDC_PROXY_PASSWORD));
    dialog.Command(IDC_HELP); // does nothing
    EXPECT_FALSE(dialog.Ended());
}

TEST(XwProxyDialogsTest, EnterChecks)
{
    struct Case
    {
        const char* address;
        const char* port;
        std::string message; // empty: accepted
        // Control expected to hold the focus after a refusal. The accepted row leaves it 0 and
        // does not check it.
        int focus;
    };
    // With both fields empty the two messages are joined in one box, port first, yet the focus
    // goes to the address. The third row relies on the reserved "invalid" domain, which does not
    // resolve, so a well-formed port alone does not get Enter accepted.
    const std::vector<Case> cases = {
        {"", "", "Proxy server port was not set.Proxy server IP address was not set.", IDC_PROXY_ADDRESS},
        {"127.0.0.1", "", "Proxy server port was not set.", IDC_PROXY_PORT},
        {"no-such-host.invalid", "8080", "Wrong proxy server IP address given: 'no-such-host.invalid'\n",
         IDC_PROXY_ADDRESS},
        {"127.0.0.1", "3128", "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        // A new host for each row, so that the count of one box below covers this row alone.
        TestHost host;
        xw_proxy_settings start = {};
        start.version = XW_PROXY_VERSION_29;
        ProxySettingsDialog dialog(start, Texts, host);
        dialog.SetChecked(IDC_USE_PROXY, true);
        dialog.SetText(IDC_PROXY_ADDRESS, c.address);
        dialog.SetText(IDC_PROXY_PORT, c.port);
        dialog.Command(IDC_ENTER);
        EXPECT_EQ(dialog.Confirmed(), c.message.empty());
        if (!c.message.empty())
        {
            // Must stop the test on failure, because the next lines index the first box.
            ASSERT_EQ(host.boxes.size(), 1u);
            EXPECT_EQ(host.boxes[0].first, c.message);
            EXPECT_EQ(host.boxes[0].second, "Error!");
            EXPECT_EQ(dialog.Focus(), c.focus);
            EXPECT_FALSE(dialog.Ended());
        }
        else
        {
            // The address is kept in network byte order but the port in host order, so only the
            // address is converted for the comparison.
            EXPECT_EQ(dialog.Result().address, htonl(INADDR_LOOPBACK));
            EXPECT_EQ(dialog.Result().port, 3128);
        }
    }
}

TEST(XwProxyDialogsTest, LoginDialogAndCallback)
{
    TestHost host;
    xw_proxy_settings proxy = {};
    proxy.version = XW_PROXY_VERSION_29;
    proxy.address = htonl(0x0A000002);
    proxy.port = 1080;
    std::strcpy(proxy.user_name, "prefilled");
    std::string title, shownUser, shownPassword;
    // Captures by reference are sound here because the script runs inside AskProxyCredentials,
    // while these locals still exist, and has filled them by the time the call returns.
    host.scripts.push_back(
        [&](shlib::DialogProc procedure, shlib::WindowHandle window)
        {
            auto* model = reinterpret_cast<UserLoginDialog*>(procedure(window, DM_GETMODEL, 0, 0));
            title = model->Title();
            shownUser = model->Text(IDC_LOGIN_USER);
            shownPassword = model->Text(IDC_LOGIN_PASSWORD);
            // The temporary string lives until Type returns. Its 80 characters are more than the
            // record takes: 63 are expected back, which leaves room for the terminator.
            Type(procedure, window, IDC_LOGIN_PASSWORD, std::string(80, 'p').c_str());
            Click(procedure, window, IDC_ENTER);
        });
    EXPECT_TRUE(AskProxyCredentials(host, nullptr, 9, nullptr, proxy));
    EXPECT_EQ(title, "Proxy [10.0.0.2:1080]");
    EXPECT_EQ(shownUser, "prefilled");
    EXPECT_EQ(shownPassword, "");
    EXPECT_EQ(std::string(proxy.password), std::string(63, 'p'));
    EXPECT_EQ(host.dialogs, std::vector<uint16_t>{USER_LOGIN_DIALOG});

    // Unplayed (production): refused.
    EXPECT_FALSE(AskProxyCredentials(host, nullptr, 9, nullptr, proxy));
    // A callback replaces the dialog; its 0 refuses.
    auto refuse = [](void*, xw_proxy_settings*) -> int32_t { return 0; };
    // Writes straight into the caller's record, and its 1 accepts what it wrote.
    auto fill = [](void*, xw_proxy_settings* p) -> int32_t
    {
        std::strcpy(p->user_name, "cb");
        return 1;
    };
    EXPECT_FALSE(AskProxyCredentials(host, nullptr, 9, refuse, proxy));
    EXPECT_TRUE(AskProxyCredentials(host, nullptr, 9, fill, proxy));
    EXPECT_STREQ(proxy.user_name, "cb");
    // One played and one unplayed dialog make two. The calls with a callback must not have added a
    // third.
    EXPECT_EQ(host.dialogs.size(), 2u);
}

TEST(XwProxyDialogsTest, ConfigWritesFileAndRecord)
{
    const testsupport::TempDir folder("xwproxydlg");
    const std::string file = folder.Write("link.ini", "[proxy]\nuse-proxy=0\nproxy-protocol=1\n");
    TestHost host;
    // Production: the dialog is not played and nothing changes.
    EXPECT_EQ(ConfigProxySettings(host, Texts, 9, nullptr, file.c_str(), nullptr), 0);

    // Plays a user's way through the dialog: use is switched on first, since the address, port and
    // kind controls are disabled without it, and Enter comes last. The file says protocol 1, which
    // would be list position 0, so finding position 1 shows that the record, not the file,
    // supplied the starting kind.
    host.scripts.push_back(
        [](shlib::DialogProc procedure, shlib::WindowHandle window)
        {
            EXPECT_EQ(Model(procedure, window)->SelectedIndex(),
                      1); // a record of kind 0 shows the default kind
            Click(procedure, window, IDC_USE_PROXY);
            Type(procedure, window, IDC_PROXY_ADDRESS, "localhost");
            Type(procedure, window, IDC_PROXY_PORT, "3128");
            // For a selection the second parameter carries the list position, not the kind.
            procedure(window, DM_COMMAND, DialogCommand(IDC_PROXY_KIND, NOTIFY_SELECT),
                      XW_PROXY_HTTP_AUTH - 1);
            Click(procedure, window, IDC_PASSWORD_FROM_FILE);
            Type(procedure, window, IDC_PROXY_USER, "bob");
            Type(procedure, window, IDC_PROXY_PASSWORD, "hunter2");
            Click(procedure, window, IDC_ENTER);
        });
    xw_proxy_settings record = {};
    record.version = XW_PROXY_VERSION_1;
    EXPECT_EQ(ConfigProxySettings(host, Texts, 9, nullptr, file.c_str(), &record), 1);
    EXPECT_EQ(record.version, XW_PROXY_VERSION_1);
    EXPECT_EQ(record.address, htonl(INADDR_LOOPBACK)); // the short record gets the name resolved
    EXPECT_EQ(record.kind, XW_PROXY_HTTP_AUTH);
    EXPECT_STREQ(record.password, "hunter2");

    // The file keeps the name as it was typed, while the record above got an address for it. The
    // password must not be readable in the file, yet reading the section back has to restore it.
    const std::string text = testsupport::ReadFile(file);
    EXPECT_NE(text.find("proxy-server-ip-address=localhost"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    xw_proxy_settings back = {};
    back.version = XW_PROXY_VERSION_29;
    EXPECT_TRUE(ReadProxySection(file, back));
    EXPECT_STREQ(back.password, "hunter2");
    EXPECT_EQ(back.password_mode, 1);

    xw_proxy_settings wrong = {};
    wrong.version = 2;
    EXPECT_EQ(ConfigProxySettings(host, Texts, 9, nullptr, file.c_str(), &wrong), 0);
    EXPECT_EQ(ConfigProxySettings(host, Texts, 9, nullptr, "", nullptr), 0);
}

// A version-1 record ends after the password: the dialog reads it and writes the result back without
// touching a byte past that end.
TEST(XwProxyDialogsTest, AShortRecordIsNeitherReadNorWrittenPastItsEnd)
{
    // Only PROXY_RECORD_SIZE_1 bytes lie behind a pointer typed as the full record. The test
    // itself must therefore touch nothing after the password: assigning or clearing the whole
    // struct through this pointer would cross the end.
    guarded_test::GuardedBlock block(PROXY_RECORD_SIZE_1);
    auto* record = block.As<xw_proxy_settings>();
    ASSERT_NE(record, nullptr);
    // The version is what tells the callee how long the record is, so it has to be set before the
    // call.
    record->version = XW_PROXY_VERSION_1;
    record->kind = XW_PROXY_SOCKS5;
    TestHost host;
    host.scripts.push_back(
        [](shlib::DialogProc procedure, shlib::WindowHandle window)
        {
            Click(procedure, window, IDC_USE_PROXY);
            Type(procedure, window, IDC_PROXY_ADDRESS, "localhost");
            Type(procedure, window, IDC_PROXY_PORT, "1080");
            Click(procedure, window, IDC_ENTER);
        });
    // Without a settings file the record is both the source of the starting values and the place
    // of the result. The script selects no kind, so the one set above must come back unchanged.
    EXPECT_EQ(ConfigProxySettings(host, Texts, 9, nullptr, nullptr, record), 1);
    EXPECT_EQ(record->version, XW_PROXY_VERSION_1);
    EXPECT_EQ(record->use, 1);
    EXPECT_EQ(record->kind, XW_PROXY_SOCKS5);
    EXPECT_EQ(record->port, 1080);
    EXPECT_EQ(record->address, htonl(INADDR_LOOPBACK));
}
