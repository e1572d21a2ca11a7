#pragma once
// The proxy settings dialog (1100) and the user login dialog (1201) as headless models: the state of
// their controls, the enabling rules and the checks of the Enter button. The UI host plays them; the
// production host shows nothing, so both end cancelled there.

#include "xw_link/ProxySettings.h"

#include "shlib/UiHost.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace xw_link
{
inline constexpr uint16_t PROXY_SETTINGS_DIALOG = 1100;
inline constexpr uint16_t USER_LOGIN_DIALOG = 1201;

// Controls.
inline constexpr int IDC_ENTER = 1;
inline constexpr int IDC_CANCEL = 2;
inline constexpr int IDC_HELP = 9;
inline constexpr int IDC_USE_PROXY = 1101;
inline constexpr int IDC_PROXY_ADDRESS = 1102;
inline constexpr int IDC_PROXY_PORT = 1103;
inline constexpr int IDC_PROXY_KIND = 1018;
inline constexpr int IDC_PASSWORD_PROMPT = 1108;
inline constexpr int IDC_PASSWORD_FROM_FILE = 1109;
inline constexpr int IDC_PROXY_USER = 1110;
inline constexpr int IDC_PROXY_PASSWORD = 1111;
inline constexpr int IDC_LOGIN_USER = 1202;
inline constexpr int IDC_LOGIN_PASSWORD = 1203;

// Messages a host sends to the dialog procedures.
inline constexpr uint32_t DM_INITDIALOG = 0x0110;
inline constexpr uint32_t DM_COMMAND = 0x0111; // wParam: control id (low word), notification (high word)
inline constexpr uint32_t DM_CLOSE = 0x0010;
inline constexpr uint32_t DM_GETMODEL = 0x8000; // the answer is the dialog's model
inline constexpr uint16_t NOTIFY_CLICKED = 0;
inline constexpr uint16_t NOTIFY_SELECT = 1;    // lParam: the chosen list index
inline constexpr uint16_t NOTIFY_TEXT = 0x0300; // lParam: const char* to the new text

constexpr uintptr_t DialogCommand(int controlId, uint16_t notification)
{
    return (uintptr_t{notification} << 16) | static_cast<uint16_t>(controlId);
}

// A text of the library's message table by id.
using ProxyTexts = std::function<std::string(uint32_t)>;

class ProxySettingsDialog
{
public:
    ProxySettingsDialog(const xw_proxy_settings& start, ProxyTexts texts, shlib::UiHost& host);
    ~ProxySettingsDialog();

    // The dialog procedure the host calls (the model is the template's body).
    static intptr_t Procedure(shlib::WindowHandle dialog, uint32_t message, uintptr_t wParam,
                              intptr_t lParam);
    // Runs the dialog on the host; true when confirmed.
    bool Run(shlib::WindowHandle parent, uint16_t language);

    // --- controls ---
    void SetChecked(int control, bool checked);
    bool Checked(int control) const;
    void SetText(int control, const std::string& text);
    std::string Text(int control) const;
    void SelectKind(int index); // 0-based list index: kind index + 1
    int SelectedIndex() const { return m_kindIndex; }
    const std::vector<std::string>& KindNames() const { return m_kindNames; }
    bool Enabled(int control) const;
    int Focus() const { return m_focus; }

    // A command of a control: the three buttons act, any other updates the enabled state.
    void Command(int control);
    bool Ended() const { return m_ended; }
    bool Confirmed() const { return m_confirmed; }
    // The settings as confirmed (the start values with the dialog's changes).
    const xw_proxy_settings& Result() const { return m_result; }

private:
    void UpdateEnabled();
    void Enter();

    ProxyTexts m_texts;
    shlib::UiHost& m_host;
    shlib::WindowHandle m_window = nullptr;
    xw_proxy_settings m_result;
    bool m_use = false;
    bool m_fromFile = false;
    std::string m_address, m_port, m_user, m_password;
    int m_kindIndex = 0;
    std::vector<std::string> m_kindNames;
    std::map<int, bool> m_enabled;
    int m_focus = 0;
    bool m_ended = false;
    bool m_confirmed = false;
};

// The user login dialog: the name prefilled, the password empty.
class UserLoginDialog
{
public:
    UserLoginDialog(const xw_proxy_settings& proxy, shlib::UiHost& host);
    ~UserLoginDialog();

    static intptr_t Procedure(shlib::WindowHandle dialog, uint32_t message, uintptr_t wParam,
                              intptr_t lParam);
    // True when the user entered: name and password (63 characters at most) are copied into proxy.
    bool Run(shlib::WindowHandle parent, uint16_t language, xw_proxy_settings& proxy);

    const std::string& Title() const { return m_title; }
    void SetText(int control, const std::string& text);
    std::string Text(int control) const;
    void Command(int control);

private:
    shlib::UiHost& m_host;
    std::string m_title, m_user, m_password;
    bool m_ended = false;
    bool m_confirmed = false;
};

// The credentials of a proxy of kind 3 or 4: the server record's callback when there is one (its 0
// refuses), else the login dialog. Calls are serialised: one connection asks at a time.
bool AskProxyCredentials(shlib::UiHost& host, shlib::WindowHandle parent, uint16_t language,
                         xw_proxy_credentials_callback callback, xw_proxy_settings& proxy);

// The settings the dialog shows and edits while the library runs, guarded by its own lock.
struct ProxyDialogState
{
    std::mutex lock;
    xw_proxy_settings settings = {};
};
ProxyDialogState& TheProxyDialogState();

// The body of xw_tcp_config_proxy_settings over a given host and texts.
int32_t ConfigProxySettings(shlib::UiHost& host, const ProxyTexts& texts, uint16_t language,
                            void* parentWindow, const char* settingsFile, xw_proxy_settings* record);
} // namespace xw_link
