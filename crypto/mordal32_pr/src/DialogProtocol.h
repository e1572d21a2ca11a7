#pragma once
// The provider's two dialogs (the settings dialog and the log-in dialog) as the UI host plays them
// (shlib/DialogProtocol.h): their templates, their controls and the DialogView the host shows
// (DM_GETVIEW). The user's input reaches the dialog as WM_COMMAND notifications that carry it. A dialog ends
// only through its own buttons or WM_CLOSE, so a host that returns without playing it (the production host)
// cancels it.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "shlib/DialogProtocol.h"
#include "shlib/UiHost.h"

namespace mordal32_pr::dialogs
{

// The messages, notifications, control kinds and layout records every deliverable's dialogs share.
using namespace shlib::dialogs;

// Templates.
inline constexpr uint16_t SETTINGS_DIALOG = 1000;
inline constexpr uint16_t LOGIN_DIALOG = 10100;

// Controls. Buttons 1 and 2 are the default button and the Cancel button of both dialogs.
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
std::span<const shlib::DialogTemplate> DialogTemplates();

} // namespace mordal32_pr::dialogs
