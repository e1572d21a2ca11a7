/*
 * Plays the user interface for tests: windows are records in memory, and dialogs, message boxes
 * and file choices are answered from queues. A test adds windows and answers first and then runs
 * the code that asks. Each request for a dialog, box or file is recorded, whether or not an answer
 * is waiting. A window handle is the address of its record and is looked up in the list before
 * use, so an unknown one gives a neutral result.
 */
#include "shlib/ScriptedUiHost.h"

#include <algorithm>

namespace shlib
{
// State of one window or control. The parent and controls pointers do not own what they point to;
// m_windows does.
struct ScriptedUiHost::Window
{
    Rect rect;
    Window* parent = nullptr;
    bool visible = true;
    bool enabled = true;
    int id = 0;
    std::vector<Window*> controls; // in tab order
    std::vector<std::string> items;
    int extent = 0;
};

ScriptedUiHost::ScriptedUiHost() = default;
// Defined after Window, since destroying the owned records needs the full type.
ScriptedUiHost::~ScriptedUiHost() = default;

void ScriptedUiHost::ScriptDialogResult(intptr_t result)
{
    // This script ignores the dialog procedure it is given, so the procedure does not run for that
    // dialog.
    ScriptDialog([result](const DialogTemplate&, DialogProc, WindowHandle) { return result; });
}

ScriptedUiHost::Window* ScriptedUiHost::Find(WindowHandle handle) const
{
    // Compares addresses only, so a handle that is not in the list is not dereferenced.
    for (const auto& window : m_windows)
        if (window.get() == handle)
            return window.get();
    return nullptr;
}

WindowHandle ScriptedUiHost::AddWindow(Rect rect, WindowHandle parent, bool visible)
{
    auto window = std::make_unique<Window>();
    window->rect = rect;
    window->parent = Find(parent);
    window->visible = visible;
    // Each record has its own heap allocation, so earlier handles stay valid as the list grows.
    m_windows.push_back(std::move(window));
    return m_windows.back().get();
}

// Controls join the tab order in the order they are added. Returns null for an unknown dialog.
WindowHandle ScriptedUiHost::AddControl(WindowHandle dialog, int id, bool enabled)
{
    Window* owner = Find(dialog);
    if (owner == nullptr)
        return nullptr;
    WindowHandle handle = AddWindow({}, dialog, true);
    Window* control = Find(handle);
    control->id = id;
    control->enabled = enabled;
    owner->controls.push_back(control);
    return handle;
}

void ScriptedUiHost::SetListItems(WindowHandle list, std::vector<std::string> items)
{
    if (Window* window = Find(list))
        window->items = std::move(items);
}

bool ScriptedUiHost::IsEnabled(WindowHandle window) const
{
    const Window* found = Find(window);
    return found != nullptr && found->enabled;
}

// Gives -1 for an unknown list and 0 for one whose extent has not been set.
int ScriptedUiHost::HorizontalExtent(WindowHandle list) const
{
    const Window* found = Find(list);
    return found == nullptr ? -1 : found->extent;
}

intptr_t ScriptedUiHost::RunDialog(const DialogTemplate& dialog, DialogProc procedure, WindowHandle parent)
{
    // Recorded before the queue is looked at, so a dialog without a script is seen as well.
    m_dialogs.push_back({dialog.name == nullptr ? "" : dialog.name, dialog.id, dialog.language, parent});
    if (m_dialogScripts.empty())
        return IDCANCEL;
    // The script leaves the queue before it runs, so a dialog opened from inside it takes the next
    // one.
    DialogScript script = std::move(m_dialogScripts.front());
    m_dialogScripts.pop_front();
    // The script gets a fresh window of its own, which stays in the list after the dialog returns.
    WindowHandle window = AddWindow({0, 0, 200, 100}, parent, true);
    return script(dialog, procedure, window);
}

int ScriptedUiHost::ShowMessageBox(WindowHandle parent, const char* text, const char* caption, uint32_t style)
{
    m_messageBoxes.push_back({parent, text == nullptr ? "" : text, caption == nullptr ? "" : caption, style});
    if (m_messageBoxAnswers.empty())
        return CancelAnswer(style);
    const int answer = m_messageBoxAnswers.front();
    m_messageBoxAnswers.pop_front();
    return answer;
}

bool ScriptedUiHost::ChooseFile(const FileDialogRequest& request, FileDialogAnswer& answer)
{
    m_fileRequests.push_back(request);
    if (m_fileAnswers.empty())
        return false;
    // An empty entry makes the choice fail like a cancelled dialog; answer is then left as it was.
    std::optional<FileDialogAnswer> next = std::move(m_fileAnswers.front());
    m_fileAnswers.pop_front();
    if (!next)
        return false;
    answer = *next;
    return true;
}

bool ScriptedUiHost::WindowRect(WindowHandle window, Rect& rect)
{
    const Window* found = Find(window);
    if (found == nullptr)
        return false;
    rect = found->rect;
    return true;
}

bool ScriptedUiHost::DesktopRect(Rect& rect)
{
    if (!m_desktop)
        return false;
    rect = *m_desktop;
    return true;
}

bool ScriptedUiHost::WorkAreaNearest(WindowHandle window, Rect& rect)
{
    const Window* found = Find(window);
    if (found == nullptr || m_monitors.empty())
        return false;
    // The monitor holding the window's centre, else the one whose centre is closest.
    const int cx = (found->rect.left + found->rect.right) / 2;
    const int cy = (found->rect.top + found->rect.bottom) / 2;
    const auto distance = [&](const Monitor& m)
    {
        // Right and bottom edges are outside. A monitor not holding the centre gets at least 1, so
        // it cannot tie with one that does: for centre (1100, 200), a monitor from (0, 0) to
        // (1000, 800) gives 600 * 600 + 200 * 200 + 1 = 400001.
        if (cx >= m.bounds.left && cx < m.bounds.right && cy >= m.bounds.top && cy < m.bounds.bottom)
            return 0LL;
        const long long dx = cx - (m.bounds.left + m.bounds.right) / 2;
        const long long dy = cy - (m.bounds.top + m.bounds.bottom) / 2;
        return dx * dx + dy * dy + 1;
    };
    // Of equally near monitors the first in the list wins.
    const auto nearest =
        std::min_element(m_monitors.begin(), m_monitors.end(),
                         [&](const Monitor& a, const Monitor& b) { return distance(a) < distance(b); });
    rect = nearest->workArea;
    return true;
}

WindowHandle ScriptedUiHost::Parent(WindowHandle window)
{
    const Window* found = Find(window);
    return found == nullptr ? nullptr : found->parent;
}

void ScriptedUiHost::MoveWindow(WindowHandle window, int x, int y, bool activate)
{
    if (Window* found = Find(window))
    {
        // The size is kept and only the position changes; controls of the window are not moved
        // with it.
        const int width = found->rect.Width();
        const int height = found->rect.Height();
        found->rect = {x, y, x + width, y + height};
        m_lastMoveActivated = activate;
    }
}

WindowHandle ScriptedUiHost::Control(WindowHandle dialog, int id)
{
    if (const Window* owner = Find(dialog))
        for (Window* control : owner->controls)
            if (control->id == id)
                return control;
    return nullptr;
}

bool ScriptedUiHost::IsVisible(WindowHandle window)
{
    // Looks at the window's own flag, not at its parent's.
    const Window* found = Find(window);
    return found != nullptr && found->visible;
}

WindowHandle ScriptedUiHost::NextTabControl(WindowHandle dialog, WindowHandle from)
{
    const Window* owner = Find(dialog);
    if (owner == nullptr)
        return nullptr;
    const auto& controls = owner->controls;
    // The starting control is only compared by address, and must be one of the dialog's own
    // controls.
    const auto at = std::find(controls.begin(), controls.end(), static_cast<Window*>(from));
    if (at == controls.end())
        return nullptr;
    const size_t start = static_cast<size_t>(at - controls.begin());
    // Starts behind the given control and wraps round without coming back to it: of three
    // controls, index 2 tries 0 and then 1.
    for (size_t step = 1; step < controls.size(); ++step)
    {
        Window* candidate = controls[(start + step) % controls.size()];
        if (candidate->enabled && candidate->visible)
            return candidate;
    }
    return nullptr;
}

void ScriptedUiHost::Enable(WindowHandle window, bool enable)
{
    if (Window* found = Find(window))
        found->enabled = enable;
}

std::vector<std::string> ScriptedUiHost::ListItems(WindowHandle list)
{
    const Window* found = Find(list);
    return found == nullptr ? std::vector<std::string>{} : found->items;
}

int ScriptedUiHost::TextWidth(WindowHandle, const std::string& text)
{
    // Each byte counts as equally wide, whatever the window, so a test can work out widths by
    // hand.
    return static_cast<int>(text.size()) * m_characterWidth;
}

void ScriptedUiHost::SetHorizontalExtent(WindowHandle list, int extent)
{
    if (Window* found = Find(list))
        found->extent = extent;
}
} // namespace shlib
