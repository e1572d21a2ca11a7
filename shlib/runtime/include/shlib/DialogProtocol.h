#pragma once
// How a UI host plays a deliverable's dialogs. The body of each dialog template is a DialogLayout: the
// caption and the controls in the template's language. The host opens the dialog, sends the messages
// below to its procedure and shows what the dialog reports on DM_GETVIEW (each deliverable has its own
// view record). The user's input reaches the dialog as WM_COMMAND notifications that carry it.

#include <cstdint>
#include <span>

#include "shlib/UiHost.h"

namespace shlib::dialogs
{

// Messages to a dialog procedure.
inline constexpr uint32_t WM_CLOSE = 0x0010;      // the window is closed: as the Cancel or Close button
inline constexpr uint32_t WM_INITDIALOG = 0x0110; // the dialog opens; the answer is 1
inline constexpr uint32_t WM_COMMAND = 0x0111;    // wParam: control id (low word), notification (high word)
inline constexpr uint32_t DM_GETVIEW = 0x8000;    // the answer is a pointer to the open dialog's view

// Notifications of WM_COMMAND and what lParam carries with them.
inline constexpr uint16_t BN_CLICKED = 0;    // a button or radio button was pressed; lParam 0
inline constexpr uint16_t LBN_SELCHANGE = 1; // the list's highlighted line changed; lParam its index, -1 none
inline constexpr uint16_t LBN_DBLCLK = 2;    // a line was double-clicked; lParam its index
inline constexpr uint16_t EN_CHANGE = 0x0300; // an edit's (or a combo box's edit field's) text changed;
                                              // lParam a const char* to the new text

// The wParam of a WM_COMMAND from the control with the notification.
constexpr uintptr_t CommandParam(int controlId, uint16_t notification)
{
    return (uintptr_t{notification} << 16) | static_cast<uint16_t>(controlId);
}

// The id of labels and groups.
inline constexpr int IDC_STATIC = -1;

enum class ControlKind
{
    Group,
    Label,
    ListBox,
    DefaultButton,
    Button,
    Edit,
    ReadOnlyEdit,
    PasswordEdit,
    RadioButton,
    SortedComboBox,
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

// The running dialog of a model type; null when none is open.
template <class Model> Model*& ActiveDialog()
{
    static Model* active = nullptr;
    return active;
}

// The procedure of a model type's dialog: hands each message to the running model.
template <class Model>
intptr_t DialogProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    Model* model = ActiveDialog<Model>();
    return model != nullptr ? model->Handle(window, message, wParam, lParam) : 0;
}

// Makes the model the running dialog of its type while show(procedure) runs, and the one before it
// again afterwards (also when show throws); what show returns.
template <class Model, class Show> decltype(auto) RunActive(Model& model, Show&& show)
{
    struct Activation
    {
        Model*& active;
        Model* previous;
        ~Activation() { active = previous; }
    } activation{ActiveDialog<Model>(), ActiveDialog<Model>()};
    activation.active = &model;
    return show(&DialogProcedure<Model>);
}

} // namespace shlib::dialogs
