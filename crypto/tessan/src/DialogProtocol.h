#pragma once
// How a UI host plays the dispatcher's dialogs. The body of each dialog template is a DialogLayout: the
// caption and the controls in the template's language. The host opens the dialog, sends the messages
// below to its procedure and shows what the dialog's DialogView holds (DM_GETVIEW). The user's input
// reaches the dialog as WM_COMMAND notifications that carry it (the highlighted line, an edit's text).
//
// A dialog ends only through its own buttons or WM_CLOSE. The value the host's RunDialog returns is
// not taken as the user's answer, so a host that returns without playing the dialog (the production
// host) always cancels it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace tessan::dialogs
{

// Messages to a dialog procedure.
inline constexpr uint32_t WM_CLOSE = 0x0010;      // the window is closed: as the Cancel or Close button
inline constexpr uint32_t WM_INITDIALOG = 0x0110; // the dialog opens; the answer is 1
inline constexpr uint32_t WM_COMMAND = 0x0111;    // wParam: control id (low word), notification (high word)
inline constexpr uint32_t DM_GETVIEW = 0x8000;    // the answer is a const DialogView* of the open dialog

// Notifications of WM_COMMAND and what lParam carries with them.
inline constexpr uint16_t BN_CLICKED = 0;    // a button or radio button was pressed; lParam 0
inline constexpr uint16_t LBN_SELCHANGE = 1; // the list's highlighted line changed; lParam its index, -1 none
inline constexpr uint16_t LBN_DBLCLK = 2;    // a line was double-clicked; lParam its index
inline constexpr uint16_t EN_CHANGE = 0x0300; // an edit's text changed; lParam a const char* to the new text

constexpr uintptr_t CommandParam(int controlId, uint16_t notification)
{
    return (uintptr_t{notification} << 16) | static_cast<uint16_t>(controlId);
}

// Templates.
inline constexpr uint16_t PROVIDERS_DIALOG = 1000;
inline constexpr uint16_t ADD_PROVIDER_DIALOG = 1001;
inline constexpr uint16_t CERTIFICATE_DIALOG = 105;

// Controls. Buttons 1 and 2 are the default button and the Cancel (Close) button of every dialog.
inline constexpr int IDC_STATIC = -1;
inline constexpr int IDC_DEFAULT_BUTTON = 1;
inline constexpr int IDC_CANCEL_BUTTON = 2;
// Providers dialog.
inline constexpr int IDC_PROVIDER_LIST = 1002;
inline constexpr int IDC_ADD_PROVIDER = 1003;
inline constexpr int IDC_REMOVE_PROVIDER = 1004;
inline constexpr int IDC_CONFIGURE_PROVIDER = 1005;
inline constexpr int IDC_PROVIDER_DESCRIPTION = 1007;
inline constexpr int IDC_CREATE_KEY = 1016;
inline constexpr int IDC_INSTALL_CERTIFICATE = 1017;
// Add dialog.
inline constexpr int IDC_PROVIDER_TITLE = 1008; // the provider name the module reports
inline constexpr int IDC_SECTION_NAME = 1009;
inline constexpr int IDC_MODULE_PATH = 1010;
inline constexpr int IDC_CHOOSE_MODULE = 1011;
inline constexpr int IDC_SETTINGS_PATH = 1012;
inline constexpr int IDC_CHOOSE_SETTINGS = 1013;
// Certificate dialog.
inline constexpr int IDC_JACARTA = 1018;
inline constexpr int IDC_ETOKEN = 1019;
inline constexpr int IDC_STANDARD_STORAGE = 1020;
inline constexpr int IDC_CERTIFICATE_PATH = 1021;
inline constexpr int IDC_CHOOSE_CERTIFICATE = 1022;

enum class ControlKind
{
    Group,
    Label,
    ListBox,
    DefaultButton,
    Button,
    Edit,
    ReadOnlyEdit,
    RadioButton,
};

struct DialogControl
{
    int id; // IDC_STATIC for labels and groups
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
    std::vector<std::string> lines; // the list box
    int highlighted = -1;           // the highlighted line, -1 none
    std::map<int, std::string> texts;
    std::map<int, bool> enabled; // the controls whose state the dialog sets
    int checked = 0;             // the checked radio button, 0 none
    int caretControl = 0;        // the edit that has the caret, and where it stands
    std::size_t caret = 0;
    bool ended = false;
    intptr_t endValue = 0;
};

} // namespace tessan::dialogs
