#pragma once
// A scriptable UI host for tests: queued answers for dialogs, message boxes and file dialogs (a call
// with an empty queue gets the cancel answer, as in production), a record of every call, and a small
// model of windows, dialog controls and list boxes for the window helpers.

#include "shlib/UiHost.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shlib
{
class ScriptedUiHost final : public UiHost
{
public:
    // Plays one dialog: may call the procedure with the dialog window; its result is the end value.
    using DialogScript = std::function<intptr_t(const DialogTemplate&, DialogProc, WindowHandle dialog)>;

    struct DialogCall
    {
        std::string name;
        uint16_t id = 0;
        uint16_t language = 0;
        WindowHandle parent = nullptr;
    };
    struct MessageBoxCall
    {
        WindowHandle parent = nullptr;
        std::string text;
        std::string caption;
        uint32_t style = 0;
    };

    ScriptedUiHost();
    ~ScriptedUiHost() override;

    // --- scripts ---
    void ScriptDialog(DialogScript script) { m_dialogScripts.push_back(std::move(script)); }
    void ScriptDialogResult(intptr_t result);
    void ScriptMessageBox(int answer) { m_messageBoxAnswers.push_back(answer); }
    // nullopt: the user cancels.
    void ScriptFile(std::optional<FileDialogAnswer> answer) { m_fileAnswers.push_back(std::move(answer)); }

    const std::vector<DialogCall>& Dialogs() const { return m_dialogs; }
    const std::vector<MessageBoxCall>& MessageBoxes() const { return m_messageBoxes; }
    const std::vector<FileDialogRequest>& FileRequests() const { return m_fileRequests; }

    // --- window model ---
    WindowHandle AddWindow(Rect rect, WindowHandle parent = nullptr, bool visible = true);
    // A control of a dialog, last in its tab order.
    WindowHandle AddControl(WindowHandle dialog, int id, bool enabled = true);
    void SetDesktop(Rect rect) { m_desktop = rect; }
    // A monitor: its bounds and its work area (the bounds less task bars).
    void AddMonitor(Rect bounds, Rect workArea) { m_monitors.push_back({bounds, workArea}); }
    void SetListItems(WindowHandle list, std::vector<std::string> items);
    // Text width in pixels per character of every list's font.
    void SetCharacterWidth(int pixels) { m_characterWidth = pixels; }

    bool IsEnabled(WindowHandle window) const;
    int HorizontalExtent(WindowHandle list) const;
    bool LastMoveActivated() const { return m_lastMoveActivated; }

    // --- UiHost ---
    intptr_t RunDialog(const DialogTemplate& dialog, DialogProc procedure, WindowHandle parent) override;
    int ShowMessageBox(WindowHandle parent, const char* text, const char* caption, uint32_t style) override;
    bool ChooseFile(const FileDialogRequest& request, FileDialogAnswer& answer) override;
    bool WindowRect(WindowHandle window, Rect& rect) override;
    bool DesktopRect(Rect& rect) override;
    bool WorkAreaNearest(WindowHandle window, Rect& rect) override;
    WindowHandle Parent(WindowHandle window) override;
    void MoveWindow(WindowHandle window, int x, int y, bool activate) override;
    WindowHandle Control(WindowHandle dialog, int id) override;
    bool IsVisible(WindowHandle window) override;
    WindowHandle Focus() override { return m_focus; }
    void SetFocus(WindowHandle window) override { m_focus = window; }
    WindowHandle NextTabControl(WindowHandle dialog, WindowHandle from) override;
    void Enable(WindowHandle window, bool enable) override;
    std::vector<std::string> ListItems(WindowHandle list) override;
    int TextWidth(WindowHandle list, const std::string& text) override;
    void SetHorizontalExtent(WindowHandle list, int extent) override;

private:
    struct Window;
    Window* Find(WindowHandle handle) const;

    std::deque<DialogScript> m_dialogScripts;
    std::deque<int> m_messageBoxAnswers;
    std::deque<std::optional<FileDialogAnswer>> m_fileAnswers;
    std::vector<DialogCall> m_dialogs;
    std::vector<MessageBoxCall> m_messageBoxes;
    std::vector<FileDialogRequest> m_fileRequests;

    std::vector<std::unique_ptr<Window>> m_windows;
    std::optional<Rect> m_desktop;
    struct Monitor
    {
        Rect bounds;
        Rect workArea;
    };
    std::vector<Monitor> m_monitors;
    WindowHandle m_focus = nullptr;
    int m_characterWidth = 7;
    bool m_lastMoveActivated = false;
};
} // namespace shlib
