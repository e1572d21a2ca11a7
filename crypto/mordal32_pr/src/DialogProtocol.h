#pragma once
// How a UI host plays the provider's two dialogs (the settings dialog and the log-in dialog). The body of
// each dialog template is a DialogLayout: the caption and the controls in the template's language. The
// host opens the dialog, sends the messages below to its procedure and shows what the dialog's
// DialogView holds (DM_GETVIEW). The user's input reaches the dialog as WM_COMMAND notifications that
// carry it. A dialog ends only through its own buttons or WM_CLOSE, so a host that returns without
// playing it (the production host) cancels it.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "crypto_ui/UiHost.h"

namespace mordal32_pr::dialogs
{

// Messages to a dialog procedure.
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_INITDIALOG = 0x0110; // the answer is 1
inline constexpr uint32_t WM_COMMAND = 0x0111;    // wParam: control id (low word), notification (high word)
inline constexpr uint32_t DM_GETVIEW = 0x8000;    // the answer is a const DialogView* of the open dialog

// Notifications of WM_COMMAND and what lParam carries with them.
inline constexpr uint16_t BN_CLICKED = 0;     // a button was pressed; lParam 0
inline constexpr uint16_t EN_CHANGE = 0x0300; // an edit's (or a combo box's edit field's) text changed;
                                              // lParam a const char* to the new text

constexpr uintptr_t CommandParam(int controlId, uint16_t notification)
{
    return (uintptr_t{notification} << 16) | static_cast<uint16_t>(controlId);
}

// Templates.
inline constexpr uint16_t SETTINGS_DIALOG = 1000;
inline constexpr uint16_t LOGIN_DIALOG = 10100;

// Controls. Buttons 1 and 2 are the default button and the Cancel button of both dialogs.
inline constexpr int IDC_STATIC = -1;
inline constexpr int IDC_OK = 1;
inline constexpr int IDC_CANCEL = 2;
// Settings dialog.
inline constexpr int IDC_SECRET_KEYS = 1001;
inline constexpr int IDC_CHOOSE_SECRET_KEYS = 1002;
inline constexpr int IDC_PUBLIC_KEYS = 1003;
inline constexpr int IDC_CHOOSE_PUBLIC_KEYS = 1004;
inline constexpr int IDC_CONFIGURATION_FILE = 1005;
// Log-in dialog.
inline constexpr int IDC_USER_NAME = 10101;
inline constexpr int IDC_PASSWORD = 10102;
inline constexpr int IDC_SERVER_NAME = 10104;

enum class ControlKind
{
    Label,
    DefaultButton,
    Button,
    Edit,
    ReadOnlyEdit,
    PasswordEdit,
    SortedComboBox,
};

struct DialogControl
{
    int id; // IDC_STATIC for labels
    ControlKind kind;
    const char* text;
};

// The body of a dialog template.
struct DialogLayout
{
    const char* caption;
    std::span<const DialogControl> controls;
};

// What an open dialog shows.
struct DialogView
{
    std::map<int, std::string> texts;
    std::vector<std::string> comboItems; // the server names of the log-in dialog, sorted
    int focus = 0;                       // the control with the focus, 0 none
    bool ended = false;
    intptr_t endValue = 0;
};

// The templates of the two dialogs in English and Russian, for the module's resources.
std::span<const crypto_ui::DialogTemplate> DialogTemplates();

} // namespace mordal32_pr::dialogs
