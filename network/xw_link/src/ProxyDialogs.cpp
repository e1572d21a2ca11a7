/*
 * Holds the models behind two dialogs, the proxy settings and the proxy login, and the functions
 * that run them. A UiHost plays a dialog and sends messages to a static Procedure, which finds its
 * model through a thread-local pointer set by Run. Procedure stores the input in the model and
 * passes the control to Command, which decides whether the dialog ends and whether it was
 * confirmed. ConfigProxySettings moves the settings between a file or a caller's record and the
 * dialog, and AskProxyCredentials fills in the user name and password.
 */
#include "ProxyDialogs.h"

#include "ProxySecret.h"
#include "ProxySettingsFile.h"
#include "ProxyTunnel.h"

#include "xw_shared/MessageTexts.h"

#include "platform/Socket.h"

#include <charconv>
#include <cstring>
#include <vector>

namespace xw_link
{
namespace
{
// Longest user name or password written to a record. CopyField is given one more for the
// terminator.
constexpr size_t CREDENTIAL_LIMIT = 63;

// The dialog being played on this thread (dialogs run on the caller's thread).
thread_local ProxySettingsDialog* t_settingsDialog = nullptr;
thread_local UserLoginDialog* t_loginDialog = nullptr;

std::mutex g_credentialsLock;

// Reads a fixed-size field that may be full and then has no terminator.
std::string Field(const char* text, size_t size)
{
    return std::string(text, strnlen(text, size));
}

// An IPv4 address for the text: dotted, or the name resolved to IPv4. Without `ipv4`, whether the name
// resolves to an address of the record's family (2 IPv4, 23 IPv6, any other: either).
bool ResolvesTo(const std::string& host, int family, uint32_t* ipv4)
{
    Platform::Ipv4Address dotted = 0;
    if (Platform::ParseIpv4(host, dotted))
    {
        if (ipv4 != nullptr)
            *ipv4 = dotted;
        return true;
    }
    if (host.empty())
        return false;
    if (ipv4 != nullptr)
        return Platform::ResolveIpv4(host, *ipv4);
    const int wanted = family == 2    ? Platform::Ipv4Family
                       : family == 23 ? Platform::Ipv6Family
                                      : Platform::AnyFamily;
    std::vector<Platform::ResolvedAddress> found;
    return Platform::ResolveStream(host, std::string(), wanted, false, found) == 0 && !found.empty();
}

std::string AddressText(const xw_proxy_settings& settings)
{
    // A numeric address takes precedence over the host name, which only the long record has.
    if (settings.address != 0)
        return Platform::Ipv4Text(settings.address);
    return settings.version == XW_PROXY_VERSION_29 ? Field(settings.host_name, sizeof(settings.host_name))
                                                   : "";
}
} // namespace

// One state for the whole process, created on the first call. Its settings are to be accessed
// under its lock.
ProxyDialogState& TheProxyDialogState()
{
    static ProxyDialogState state;
    return state;
}

// --- proxy settings dialog ---

ProxySettingsDialog::ProxySettingsDialog(const xw_proxy_settings& start, ProxyTexts texts,
                                         shlib::UiHost& host)
    : m_texts(std::move(texts)), m_host(host), m_result(start)
{
    m_use = start.use != 0;
    m_fromFile = start.password_mode == XW_PROXY_PASSWORD_RECORD;
    m_address = AddressText(start);
    // Port 0 counts as not set and leaves the field empty, which Enter reports.
    if (start.port != 0)
        m_port = std::to_string(static_cast<uint16_t>(start.port));
    m_user = Field(start.user_name, sizeof(start.user_name));
    m_password = Field(start.password, sizeof(start.password));
    // The order is fixed by the record: a kind is its index here plus one.
    for (uint32_t id : {xw_shared::MSG_PROXY_HTTP, xw_shared::MSG_PROXY_SOCKS5,
                        xw_shared::MSG_PROXY_SOCKS5_AUTH, xw_shared::MSG_PROXY_HTTP_AUTH})
        m_kindNames.push_back(m_texts(id));
    // Kind 3 selects index 2. A kind outside 1 to 4, such as 0, falls back to index 1, the SOCKS5
    // entry without a login.
    m_kindIndex = start.kind >= 1 && start.kind <= 4 ? start.kind - 1 : 1;
    m_enabled[IDC_ENTER] = true;
    UpdateEnabled();
}

ProxySettingsDialog::~ProxySettingsDialog()
{
    // The password exists twice, as the field's text and in the result record, and both are wiped.
    // A copy taken from Result() is the caller's to wipe.
    WipeSecret(m_password);
    WipeSecret(m_result.password, sizeof(m_result.password));
}

void ProxySettingsDialog::SetChecked(int control, bool checked)
{
    // The two password choices share one flag, so exactly one is on at a time. Checking the prompt
    // clears m_fromFile, and unchecking it sets the flag again.
    if (control == IDC_USE_PROXY)
        m_use = checked;
    else if (control == IDC_PASSWORD_FROM_FILE || control == IDC_PASSWORD_PROMPT)
        m_fromFile = (control == IDC_PASSWORD_FROM_FILE) == checked;
}

bool ProxySettingsDialog::Checked(int control) const
{
    if (control == IDC_USE_PROXY)
        return m_use;
    if (control == IDC_PASSWORD_FROM_FILE)
        return m_fromFile;
    return control == IDC_PASSWORD_PROMPT && !m_fromFile;
}

void ProxySettingsDialog::SetText(int control, const std::string& text)
{
    if (control == IDC_PROXY_ADDRESS)
        m_address = text;
    else if (control == IDC_PROXY_PORT)
        m_port = text;
    else if (control == IDC_PROXY_USER)
        m_user = text;
    else if (control == IDC_PROXY_PASSWORD)
    {
        // The old password is wiped first, because the assignment may move to a new buffer and
        // release the old one with its contents.
        WipeSecret(m_password);
        m_password = text;
    }
}

std::string ProxySettingsDialog::Text(int control) const
{
    if (control == IDC_PROXY_ADDRESS)
        return m_address;
    if (control == IDC_PROXY_PORT)
        return m_port;
    if (control == IDC_PROXY_USER)
        return m_user;
    return control == IDC_PROXY_PASSWORD ? m_password : std::string();
}

void ProxySettingsDialog::SelectKind(int index)
{
    // An index out of range is ignored, so m_kindIndex stays valid for UpdateEnabled and Enter.
    if (index >= 0 && index < static_cast<int>(m_kindNames.size()))
        m_kindIndex = index;
}

bool ProxySettingsDialog::Enabled(int control) const
{
    // A control without an entry in the map counts as disabled.
    const auto found = m_enabled.find(control);
    return found != m_enabled.end() && found->second;
}

// Derives the enabled controls from the model, so it must run after each change. The password
// choices need a kind with a login, and the name and password fields also need the password to
// come from the record.
void ProxySettingsDialog::UpdateEnabled()
{
    const int kind = m_kindIndex + 1;
    const bool credentials = m_use && (kind == XW_PROXY_SOCKS5_AUTH || kind == XW_PROXY_HTTP_AUTH);
    for (int control : {IDC_PROXY_ADDRESS, IDC_PROXY_PORT, IDC_PROXY_KIND})
        m_enabled[control] = m_use;
    m_enabled[IDC_USE_PROXY] = true;
    m_enabled[IDC_PASSWORD_PROMPT] = credentials;
    m_enabled[IDC_PASSWORD_FROM_FILE] = credentials;
    m_enabled[IDC_PROXY_USER] = credentials && m_fromFile;
    m_enabled[IDC_PROXY_PASSWORD] = credentials && m_fromFile;
}

// Cancel ends the dialog without confirming it. Enter ends it only if the input passes, and other
// controls except help just refresh the enabled states.
void ProxySettingsDialog::Command(int control)
{
    if (control == IDC_ENTER)
        Enter();
    else if (control == IDC_CANCEL)
        m_ended = true;
    else if (control != IDC_HELP)
        UpdateEnabled();
}

void ProxySettingsDialog::Enter()
{
    m_result.use = m_use ? 1 : 0;
    // With the proxy switched off nothing is checked, and the other fields of the result keep
    // their starting values.
    if (!m_use)
    {
        m_ended = m_confirmed = true;
        return;
    }
    // Problems are collected and shown together. The address is checked last, so it gets the focus
    // when both port and address are missing.
    std::string problems;
    uint32_t port = 0;
    if (m_port.empty())
    {
        problems += m_texts(xw_shared::MSG_PROXY_PORT_NOT_SET);
        m_focus = IDC_PROXY_PORT;
    }
    else
        std::from_chars(m_port.data(), m_port.data() + m_port.size(), port);
    if (m_address.empty())
    {
        problems += m_texts(xw_shared::MSG_PROXY_ADDRESS_NOT_SET);
        m_focus = IDC_PROXY_ADDRESS;
    }
    else if (!ResolvesTo(m_address, m_result.address_family, nullptr))
    {
        problems += m_texts(xw_shared::MSG_PROXY_ADDRESS_WRONG) + m_address + "'\n";
        m_focus = IDC_PROXY_ADDRESS;
    }
    if (!problems.empty())
    {
        m_host.ShowMessageBox(m_window, problems.c_str(), m_texts(xw_shared::MSG_ERROR).c_str(),
                              shlib::MB_OK | shlib::MB_ICONERROR);
        // m_ended is still false, so the dialog stays open for a correction.
        return;
    }
    m_result.port = static_cast<int32_t>(port & 0xFFFF);
    Platform::Ipv4Address dotted = 0;
    // The result holds either a numeric address or a host name, and the other field is cleared so
    // that no earlier value remains.
    if (Platform::ParseIpv4(m_address, dotted))
    {
        m_result.address = dotted;
        std::memset(m_result.host_name, 0, sizeof(m_result.host_name));
    }
    else
    {
        m_result.address = 0;
        CopyField(m_result.host_name, sizeof(m_result.host_name), m_address);
    }
    m_result.kind = m_kindIndex + 1;
    m_result.password_mode = m_fromFile ? XW_PROXY_PASSWORD_RECORD : XW_PROXY_PASSWORD_ASK;
    CopyField(m_result.user_name, CREDENTIAL_LIMIT + 1, m_user);
    CopyField(m_result.password, CREDENTIAL_LIMIT + 1, m_password);
    m_ended = m_confirmed = true;
}

intptr_t ProxySettingsDialog::Procedure(shlib::WindowHandle dialog, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam)
{
    // Without a dialog running on this thread there is no model, and the message counts as not
    // handled.
    ProxySettingsDialog* model = t_settingsDialog;
    if (model == nullptr)
        return 0;
    switch (message)
    {
    case DM_INITDIALOG:
        model->m_window = dialog;
        return 1;
    case DM_GETMODEL:
        return reinterpret_cast<intptr_t>(model);
    case DM_CLOSE:
        model->Command(IDC_CANCEL);
        return 1;
    case DM_COMMAND:
    {
        // The low 16 bits name the control and the high 16 bits the notification: 0x00020005 is
        // notification 2 from control 5.
        const int control = static_cast<int>(wParam & 0xFFFF);
        const uint16_t notification = static_cast<uint16_t>(wParam >> 16);
        // The meaning of lParam depends on the notification: a text pointer here, an index for a
        // selection. A click uses none: it toggles the proxy check box and always switches a
        // password choice on.
        if (notification == NOTIFY_TEXT && lParam != 0)
            model->SetText(control, reinterpret_cast<const char*>(lParam));
        else if (notification == NOTIFY_SELECT && control == IDC_PROXY_KIND)
            model->SelectKind(static_cast<int>(lParam));
        else if (notification == NOTIFY_CLICKED &&
                 (control == IDC_USE_PROXY || control == IDC_PASSWORD_PROMPT ||
                  control == IDC_PASSWORD_FROM_FILE))
            model->SetChecked(control, control == IDC_USE_PROXY ? !model->m_use : true);
        // Runs after the model has changed, so the enabled states follow the new values.
        model->Command(control);
        return 1;
    }
    default:
        return 0;
    }
}

bool ProxySettingsDialog::Run(shlib::WindowHandle parent, uint16_t language)
{
    const shlib::DialogTemplate dialog = {nullptr, PROXY_SETTINGS_DIALOG, language, this};
    // The previous pointer is put back afterwards, so a dialog opened from within another on the
    // same thread does not cut off the outer one.
    ProxySettingsDialog* outer = t_settingsDialog;
    t_settingsDialog = this;
    m_host.RunDialog(dialog, &Procedure, parent);
    t_settingsDialog = outer;
    // Only the dialog's own buttons end it: a host that returns without playing it cancels.
    return m_ended && m_confirmed;
}

// --- user login dialog ---

UserLoginDialog::UserLoginDialog(const xw_proxy_settings& proxy, shlib::UiHost& host) : m_host(host)
{
    m_title = "Proxy [" + ProxyAddressText(proxy) + "]";
    // Only the user name is filled in beforehand; the password starts empty.
    m_user = Field(proxy.user_name, sizeof(proxy.user_name));
}

UserLoginDialog::~UserLoginDialog()
{
    WipeSecret(m_password);
}

void UserLoginDialog::SetText(int control, const std::string& text)
{
    if (control == IDC_LOGIN_USER)
        m_user = text;
    else if (control == IDC_LOGIN_PASSWORD)
    {
        WipeSecret(m_password);
        m_password = text;
    }
}

std::string UserLoginDialog::Text(int control) const
{
    return control == IDC_LOGIN_USER ? m_user : control == IDC_LOGIN_PASSWORD ? m_password : std::string();
}

void UserLoginDialog::Command(int control)
{
    // Input is not checked here, so an empty name or password can be confirmed.
    if (control == IDC_ENTER)
        m_ended = m_confirmed = true;
    else if (control == IDC_CANCEL)
        m_ended = true;
}

intptr_t UserLoginDialog::Procedure(shlib::WindowHandle, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    UserLoginDialog* model = t_loginDialog;
    if (model == nullptr)
        return 0;
    switch (message)
    {
    case DM_INITDIALOG:
        return 1;
    case DM_GETMODEL:
        return reinterpret_cast<intptr_t>(model);
    case DM_CLOSE:
        model->Command(IDC_CANCEL);
        return 1;
    case DM_COMMAND:
    {
        const int control = static_cast<int>(wParam & 0xFFFF);
        if (static_cast<uint16_t>(wParam >> 16) == NOTIFY_TEXT && lParam != 0)
            model->SetText(control, reinterpret_cast<const char*>(lParam));
        model->Command(control);
        return 1;
    }
    default:
        return 0;
    }
}

// Writes the name and password into the proxy record only on confirmation; after a cancel the
// record is unchanged. The dialog's own password is wiped either way.
bool UserLoginDialog::Run(shlib::WindowHandle parent, uint16_t language, xw_proxy_settings& proxy)
{
    const shlib::DialogTemplate dialog = {nullptr, USER_LOGIN_DIALOG, language, this};
    UserLoginDialog* outer = t_loginDialog;
    t_loginDialog = this;
    m_host.RunDialog(dialog, &Procedure, parent);
    t_loginDialog = outer;
    const bool entered = m_ended && m_confirmed;
    if (entered)
    {
        CopyField(proxy.user_name, CREDENTIAL_LIMIT + 1, m_user);
        CopyField(proxy.password, CREDENTIAL_LIMIT + 1, m_password);
    }
    WipeSecret(m_password);
    return entered;
}

bool AskProxyCredentials(shlib::UiHost& host, shlib::WindowHandle parent, uint16_t language,
                         xw_proxy_credentials_callback callback, xw_proxy_settings& proxy)
{
    // One connection asks at a time, so one's answer never lands in another's record.
    std::lock_guard lock(g_credentialsLock);
    // A callback replaces the dialog entirely, and a nonzero return means that it has filled in
    // the record. It runs with the lock held, so it must not ask for credentials again on the same
    // thread.
    if (callback != nullptr)
        return callback(parent, &proxy) != 0;
    UserLoginDialog dialog(proxy, host);
    return dialog.Run(parent, language, proxy);
}

// --- xw_tcp_config_proxy_settings ---

int32_t ConfigProxySettings(shlib::UiHost& host, const ProxyTexts& texts, uint16_t language,
                            void* parentWindow, const char* settingsFile, xw_proxy_settings* record)
{
    const bool haveFile = settingsFile != nullptr && settingsFile[0] != '\0';
    // At least one of record and file is needed. With both, the settings are read from the record,
    // and a confirmed result goes to both.
    if (record == nullptr && !haveFile)
        return 0;
    xw_proxy_settings start = {};
    if (record != nullptr)
    {
        // The dialog works on the long form; a short record is read only as far as it goes.
        if (!CopyProxyRecordIn(record, start))
            return 0; // "Wrong input params for proxy-server was set"
        start.version = XW_PROXY_VERSION_29;
    }
    else
    {
        start.version = XW_PROXY_VERSION_29;
        ReadProxySection(settingsFile, start);
    }
    ProxyDialogState& state = TheProxyDialogState();
    {
        // The lock covers only the copy and not the dialog, so others can read the state while the
        // user is typing.
        std::lock_guard lock(state.lock);
        state.settings = start;
    }
    ProxySettingsDialog dialog(start, texts, host);
    // The dialog has its own copy by now, so the local password is no longer needed.
    WipeSecret(start.password, sizeof(start.password));
    // A cancel returns before anything is written to the file or the record.
    if (!dialog.Run(parentWindow, language))
        return 0;
    xw_proxy_settings result = dialog.Result();
    {
        std::lock_guard lock(state.lock);
        state.settings = result;
    }
    int32_t answer = 1;
    if (haveFile)
    {
        std::string error;
        // A failed write is shown to the user but does not change the answer, and the record is
        // still filled in.
        if (!WriteProxySection(settingsFile, result, error))
            host.ShowMessageBox(parentWindow, error.c_str(), texts(xw_shared::MSG_ERROR).c_str(),
                                shlib::MB_OK | shlib::MB_ICONERROR);
    }
    if (record != nullptr)
    {
        // This comes after the file is written, so the file gets the host name as entered while
        // the short record gets the IPv4 address it resolves to. If the name does not resolve, the
        // record stays untouched and the answer is 0.
        if (record->version == XW_PROXY_VERSION_1 && result.address == 0)
        {
            // The short record has no host name: the name must resolve to IPv4.
            if (!ResolvesTo(Field(result.host_name, sizeof(result.host_name)), 2, &result.address))
                answer = 0; // "Wrong output params for proxy-server was set"
        }
        // A short record takes only the fields it has: nothing is written past its end.
        if (answer == 1)
            CopyProxyRecordOut(result, *record);
    }
    // Result() returned a copy that the dialog's destructor does not reach, so its password is
    // wiped here.
    WipeSecret(result.password, sizeof(result.password));
    return answer;
}
} // namespace xw_link
