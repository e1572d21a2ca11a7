#pragma once
// The dispatcher's dialogs as the UI host plays them (shlib/DialogProtocol.h): their templates, their
// controls and the DialogView the host shows (DM_GETVIEW). The user's input reaches the dialog as
// WM_COMMAND notifications that carry it (the highlighted line, an edit's text).
//
// A dialog ends only through its own buttons or WM_CLOSE. The value the host's RunDialog returns is
// not taken as the user's answer, so a host that returns without playing the dialog (the production
// host) always cancels it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shlib/DialogProtocol.h"

namespace tessan::dialogs
{

// The messages, notifications, control kinds and layout records every deliverable's dialogs share.
using namespace shlib::dialogs;

// Templates.
inline constexpr uint16_t PROVIDERS_DIALOG = 1000;
inline constexpr uint16_t ADD_PROVIDER_DIALOG = 1001;
inline constexpr uint16_t CERTIFICATE_DIALOG = 105;

// Controls. Buttons 1 and 2 are the default button and the Cancel (Close) button of every dialog.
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
