#pragma once
// Helpers of the dialog tests: a copy of the dispatcher's test build with a scripted UI host installed,
// and a driver that plays one dialog from inside a host script (messages in, view out).

#include <functional>
#include <string>

#include "DialogProtocol.h"
#include "TessanTestSupport.h"
#include "shlib/Profile.h"
#include "shlib/ScriptedUiHost.h"

namespace tessan_dialog_test
{

using namespace tessan_test;
using namespace tessan::dialogs;
using shlib::DialogProc;
using shlib::DialogTemplate;
using shlib::ScriptedUiHost;
using shlib::WindowHandle;

// The test build of the dispatcher, copied into a folder, its UI host the scripted one.
class ScriptedDispatcher
{
public:
    explicit ScriptedDispatcher(const std::string& folder) : d(folder, {}, TESSAN_SCRIPTABLE_LIBRARY)
    {
        setHost_(&host);
    }
    ~ScriptedDispatcher() { setHost_(nullptr); }
    ScriptedDispatcher(const ScriptedDispatcher&) = delete;
    ScriptedDispatcher& operator=(const ScriptedDispatcher&) = delete;

    ScriptedUiHost host; // outlives the dispatcher, which is unloaded first
    DispatcherCopy d;

private:
    void (*setHost_)(shlib::UiHost*) = BindSymbol<void (*)(shlib::UiHost*)>(d.Handle(),
                                                                            "TessanTest_SetUiHost");
};

// One open dialog, as a host script sees it. The controls of its layout are made windows of the host,
// in the layout's order (the tab order), so that their enabling and focus can be watched.
class Dialog
{
public:
    Dialog(ScriptedUiHost& host, const DialogTemplate& dialogTemplate, DialogProc procedure,
           WindowHandle window)
        : host_(host), template_(dialogTemplate), procedure_(procedure), window_(window)
    {
        for (const DialogControl& control : Layout().controls)
        {
            if (control.id != IDC_STATIC)
            {
                host_.AddControl(window_, control.id);
            }
        }
    }

    const DialogLayout& Layout() const { return *static_cast<const DialogLayout*>(template_.body); }
    uint16_t TemplateId() const { return template_.id; }
    uint16_t Language() const { return template_.language; }
    const char* ControlText(int id) const
    {
        for (const DialogControl& control : Layout().controls)
        {
            if (control.id == id)
            {
                return control.text;
            }
        }
        return nullptr;
    }
    WindowHandle Window() const { return window_; }
    WindowHandle Control(int id) const { return host_.Control(window_, id); }

    void Open() { procedure_(window_, WM_INITDIALOG, 0, 0); }
    void Click(int id) { procedure_(window_, WM_COMMAND, CommandParam(id, BN_CLICKED), 0); }
    void Highlight(int line)
    {
        procedure_(window_, WM_COMMAND, CommandParam(IDC_PROVIDER_LIST, LBN_SELCHANGE), line);
    }
    void DoubleClick(int line)
    {
        procedure_(window_, WM_COMMAND, CommandParam(IDC_PROVIDER_LIST, LBN_DBLCLK), line);
    }
    void Type(int id, const std::string& text)
    {
        procedure_(window_, WM_COMMAND, CommandParam(id, EN_CHANGE),
                   reinterpret_cast<intptr_t>(text.c_str()));
    }
    void Close() { procedure_(window_, WM_CLOSE, 0, 0); }

    const DialogView& View() const
    {
        return *reinterpret_cast<const DialogView*>(procedure_(window_, DM_GETVIEW, 0, 0));
    }
    std::string Text(int id) const
    {
        const auto found = View().texts.find(id);
        return found != View().texts.end() ? found->second : std::string();
    }
    // As the host shows it.
    bool Enabled(int id) const { return host_.IsEnabled(Control(id)); }

private:
    ScriptedUiHost& host_;
    const DialogTemplate& template_;
    DialogProc procedure_;
    WindowHandle window_;
};

// Queues a script that opens the dialog, plays it and returns what a host would: the caller's choice of
// answer, which the dispatcher must not take for the user's.
inline void Play(ScriptedUiHost& host, std::function<void(Dialog&)> body, intptr_t hostAnswer = 0)
{
    host.ScriptDialog(
        [&host, body = std::move(body), hostAnswer](const DialogTemplate& dialogTemplate,
                                                    DialogProc procedure, WindowHandle window)
        {
            Dialog dialog(host, dialogTemplate, procedure, window);
            dialog.Open();
            body(dialog);
            return hostAnswer;
        });
}

inline std::string Profile(const std::string& section, const std::string& key, const std::string& file)
{
    char value[1024] = "";
    shlib::ProfileGetString(section.c_str(), key.c_str(), "", value, sizeof value, file.c_str());
    return value;
}

inline bool HasKey(const std::string& section, const std::string& key, const std::string& file)
{
    char value[16] = "";
    return shlib::ProfileGetString(section.c_str(), key.c_str(), "\x01", value, sizeof value, file.c_str()) !=
               1 ||
           value[0] != '\x01';
}

inline shlib::FileDialogAnswer File(const std::string& path)
{
    return {path, 1};
}

} // namespace tessan_dialog_test
