#pragma once
// The headless UI host. Dialogs, message boxes, file dialogs and the few window operations of the
// helpers go through one host per module. In production the host is NullUiHost: no window exists, a
// dialog or message box ends at once with its cancel answer and a file dialog chooses nothing, so no
// thread ever waits for a user. Tests install a scripted host (ScriptedUiHost.h).

#include "shlib/Resources.h"

#include <cstdint>
#include <string>
#include <vector>

namespace shlib
{
// A window of the host; null is no window.
using WindowHandle = void*;
// A dialog procedure: dialog window, message, two message values; the result of handling the message.
using DialogProc = intptr_t (*)(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Message box styles (the button set is the low four bits) and the pressed-button answers.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_CANCELTRYCONTINUE = 0x6;
inline constexpr uint32_t MB_TYPEMASK = 0xF;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONWARNING = 0x30;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// The answer a message box of this style gives when it is closed without a choice: OK for a box with
// only OK, No for Yes/No, Abort for Abort/Retry/Ignore, Cancel for every other set.
int CancelAnswer(uint32_t style);

struct Rect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct FileFilter
{
    std::string name;
    std::string pattern; // for example "*.ini" or "*.txk;*.pgp"
};

struct FileDialogRequest
{
    WindowHandle parent = nullptr;
    std::string title;
    std::vector<FileFilter> filters;
    uint32_t filterIndex = 0; // 1-based; 0 none
    std::string initialDirectory;
    std::string fileName;
    bool save = false;
    bool hideReadOnly = true;       // the read-only box is not shown
    bool refuseReadOnlyFile = true; // a read-only file cannot be chosen
};

struct FileDialogAnswer
{
    std::string path;
    uint32_t filterIndex = 0;
};

class UiHost
{
public:
    virtual ~UiHost() = default;

    // Runs a dialog modally from its template; the dialog's end value.
    virtual intptr_t RunDialog(const DialogTemplate& dialog, DialogProc procedure, WindowHandle parent) = 0;
    // The pressed button.
    virtual int ShowMessageBox(WindowHandle parent, const char* text, const char* caption,
                               uint32_t style) = 0;
    // True when the user chose a file; the answer then holds its path and the chosen filter.
    virtual bool ChooseFile(const FileDialogRequest& request, FileDialogAnswer& answer) = 0;

    // Window geometry; false when the window (or screen) is unknown.
    virtual bool WindowRect(WindowHandle window, Rect& rect) = 0;
    virtual bool DesktopRect(Rect& rect) = 0;
    virtual bool WorkAreaNearest(WindowHandle window, Rect& rect) = 0;
    virtual WindowHandle Parent(WindowHandle window) = 0;
    // Moves a window keeping its size and z-order.
    virtual void MoveWindow(WindowHandle window, int x, int y, bool activate) = 0;

    // Dialog controls.
    virtual WindowHandle Control(WindowHandle dialog, int id) = 0;
    virtual bool IsVisible(WindowHandle window) = 0;
    virtual WindowHandle Focus() = 0;
    virtual void SetFocus(WindowHandle window) = 0;
    // The next enabled control after the given one in the dialog's tab order; null when there is none.
    virtual WindowHandle NextTabControl(WindowHandle dialog, WindowHandle from) = 0;
    virtual void Enable(WindowHandle window, bool enable) = 0;

    // List boxes.
    virtual std::vector<std::string> ListItems(WindowHandle list) = 0;
    virtual int TextWidth(WindowHandle list, const std::string& text) = 0;
    virtual void SetHorizontalExtent(WindowHandle list, int extent) = 0;
};

// The production host: nothing is shown, nothing blocks.
class NullUiHost final : public UiHost
{
public:
    intptr_t RunDialog(const DialogTemplate&, DialogProc, WindowHandle) override { return IDCANCEL; }
    int ShowMessageBox(WindowHandle, const char*, const char*, uint32_t style) override
    {
        return CancelAnswer(style);
    }
    bool ChooseFile(const FileDialogRequest&, FileDialogAnswer&) override { return false; }
    bool WindowRect(WindowHandle, Rect&) override { return false; }
    bool DesktopRect(Rect&) override { return false; }
    bool WorkAreaNearest(WindowHandle, Rect&) override { return false; }
    WindowHandle Parent(WindowHandle) override { return nullptr; }
    void MoveWindow(WindowHandle, int, int, bool) override {}
    WindowHandle Control(WindowHandle, int) override { return nullptr; }
    bool IsVisible(WindowHandle) override { return false; }
    WindowHandle Focus() override { return nullptr; }
    void SetFocus(WindowHandle) override {}
    WindowHandle NextTabControl(WindowHandle, WindowHandle) override { return nullptr; }
    void Enable(WindowHandle, bool) override {}
    std::vector<std::string> ListItems(WindowHandle) override { return {}; }
    int TextWidth(WindowHandle, const std::string&) override { return 0; }
    void SetHorizontalExtent(WindowHandle, int) override {}
};
} // namespace shlib
