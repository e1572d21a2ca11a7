#include "shlib/Module.h"
#include "shlib/ScriptedUiHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

using namespace shlib;

namespace
{
int tagEnglish = 1, tagRussian = 2, tagNamedEnglish = 3, tagNamedRussian = 4, tagAnyName = 5;

constexpr DialogTemplate Templates[] = {
    {nullptr, 1100, LANGID_ENGLISH, &tagEnglish},
    {nullptr, 1100, LANGID_RUSSIAN, &tagRussian},
    {"CONFIG_DIALOG_0X09_0X01", 0, LANGID_ENGLISH, &tagNamedEnglish},
    {"LOGIN_DIALOG_0X19_0X01", 0, LANGID_RUSSIAN, &tagNamedRussian},
    {"LOGIN_DIALOG_0X09_0X01", 0, LANGID_ENGLISH, &tagNamedEnglish},
    {"plain", 0, LANGID_ENGLISH, &tagAnyName},
};
constexpr uint16_t Languages[] = {LANGID_ENGLISH, LANGID_RUSSIAN};
const ModuleResources Resources{"test", {}, {}, Templates, Languages};

// The profiles the helpers are tried with: VCtrls looked up at every call and windows centred on the
// desktop; VCtrls looked up once and kept, windows centred on the nearest work area; the system's
// dialogs only.
constexpr ModuleProfile VCtrlsEachCall{.dialogsThroughVCtrls = true, .messageBoxThroughVCtrls = true};
constexpr ModuleProfile VCtrlsKept{.dialogsThroughVCtrls = true,
                                   .messageBoxThroughVCtrls = true,
                                   .keepVCtrls = true,
                                   .centre = CentreMode::MonitorWorkArea};
constexpr ModuleProfile SystemDialogsOnly{};

// Answers the end value the dialog was asked for by its template's tag.
intptr_t ShownTag(const DialogTemplate& dialog, DialogProc, WindowHandle)
{
    return *static_cast<const int*>(dialog.body);
}

class ShlibDialogs : public ::testing::Test
{
protected:
    ShlibDialogs() { module.SetUiHost(&host); }

    intptr_t ByName(const char* name, uint16_t language)
    {
        host.ScriptDialog(ShownTag);
        return module.DialogByLanguage(name, nullptr, nullptr, language, 1, 1);
    }

    ScriptedUiHost host;
    Module module{Resources, VCtrlsEachCall};
};
} // namespace

TEST_F(ShlibDialogs, NamedTemplatesFallBackToEnglish)
{
    // Russian asked for, only the English suffix exists: shown in English.
    EXPECT_EQ(ByName("CONFIG_DIALOG", LANG_RUSSIAN), tagNamedEnglish);
    EXPECT_EQ(ByName("LOGIN_DIALOG", LANG_RUSSIAN), tagNamedRussian);
    EXPECT_EQ(ByName("login_dialog", LANG_ENGLISH), tagNamedEnglish); // names compare without case
    EXPECT_EQ(ByName("plain", LANG_RUSSIAN), tagAnyName);             // the name as it is comes first
    EXPECT_EQ(host.Dialogs().back().name, "plain");
    const size_t shown = host.Dialogs().size();
    EXPECT_EQ(module.DialogByLanguage("MISSING", nullptr, nullptr, LANG_RUSSIAN, 1, 1), 0);
    EXPECT_EQ(module.DialogByLanguage(static_cast<const char*>(nullptr), nullptr, nullptr, 9, 1, 1), 0);
    EXPECT_EQ(host.Dialogs().size(), shown);
}

TEST_F(ShlibDialogs, NumericTemplatesAreLookedUpInTheirLanguageOnly)
{
    host.ScriptDialog(ShownTag);
    EXPECT_EQ(module.DialogByLanguage(1100, nullptr, nullptr, LANG_RUSSIAN, 1, 1), tagRussian);
    host.ScriptDialog(ShownTag);
    EXPECT_EQ(module.DialogByLanguage(1100, nullptr, nullptr, LANG_ENGLISH, 1, 1), tagEnglish);
    // German has no template and English is not tried.
    EXPECT_EQ(module.DialogByLanguage(1100, nullptr, nullptr, 7, 1, 1), 0);
    EXPECT_EQ(module.DialogByLanguage(1201, nullptr, nullptr, LANG_ENGLISH, 1, 1), 0);
    EXPECT_EQ(host.Dialogs().size(), 2u);
}

TEST_F(ShlibDialogs, TheProcedureRunsInTheHostsDialogWindow)
{
    static WindowHandle seen = nullptr;
    const DialogProc procedure = [](WindowHandle dialog, uint32_t message, uintptr_t, intptr_t) -> intptr_t
    {
        seen = dialog;
        return message == 0x110 ? 1 : 0;
    };
    host.ScriptDialog([](const DialogTemplate&, DialogProc proc, WindowHandle window)
                      { return proc(window, 0x110, 0, 0) == 1 ? IDOK : IDCANCEL; });
    EXPECT_EQ(module.DialogByLanguage(1100, procedure, nullptr, LANG_ENGLISH, 1, 1), IDOK);
    EXPECT_NE(seen, nullptr);
}

TEST(ShlibProductionHost, EndsEveryDialogAndMessageBoxWithItsCancelAnswer)
{
    Module module{Resources, VCtrlsKept};
    EXPECT_EQ(module.DialogByLanguage(1100, nullptr, nullptr, LANG_ENGLISH, 1, 1), IDCANCEL);
    struct Case
    {
        uint32_t style;
        int answer;
    };
    const Case cases[] = {{MB_OK | MB_ICONERROR, IDOK},      {MB_OKCANCEL, IDCANCEL},
                          {MB_ABORTRETRYIGNORE, IDABORT},    {MB_YESNOCANCEL, IDCANCEL},
                          {MB_YESNO | MB_ICONWARNING, IDNO}, {MB_RETRYCANCEL, IDCANCEL},
                          {MB_CANCELTRYCONTINUE, IDCANCEL}};
    for (const auto& c : cases)
        EXPECT_EQ(module.MessageBox(nullptr, "text", "caption", c.style), c.answer) << c.style;
}

TEST_F(ShlibDialogs, MessageBoxesAreScriptedAndRecorded)
{
    host.ScriptMessageBox(IDYES);
    EXPECT_EQ(module.MessageBox(nullptr, "Remove?", "Attention", MB_YESNO), IDYES);
    EXPECT_EQ(module.MessageBox(nullptr, "Again?", "Attention", MB_YESNO), IDNO); // queue empty
    ASSERT_EQ(host.MessageBoxes().size(), 2u);
    EXPECT_EQ(host.MessageBoxes()[0].text, "Remove?");
    EXPECT_EQ(host.MessageBoxes()[0].caption, "Attention");
    EXPECT_EQ(host.MessageBoxes()[1].style, MB_YESNO);
}

TEST(ShlibVCtrls, ReplacesTheHostOnlyWhenLoadedAndOnlyForProfilesThatUseIt)
{
    ScriptedUiHost host;
    Module eachCall{Resources, VCtrlsEachCall};
    Module kept{Resources, VCtrlsKept};
    Module systemOnly{Resources, SystemDialogsOnly};
    for (Module* m : {&eachCall, &kept, &systemOnly})
        m->SetUiHost(&host);

    // Not loaded: the host answers. The keeping copy looks the library up once, now, and keeps the answer.
    ASSERT_EQ(FindLoadedVCtrls(), nullptr);
    host.ScriptMessageBox(IDOK);
    EXPECT_EQ(kept.MessageBox(nullptr, "t", "c", MB_OK), IDOK);

    void* library = ::dlopen(FAKE_VCTRLS_PATH, RTLD_NOW);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto* calls = static_cast<int*>(::dlsym(library, "fakeVCtrlsCalls"));
    ASSERT_NE(calls, nullptr);
    void* found = FindLoadedVCtrls();
    EXPECT_NE(found, nullptr);
    if (found != nullptr)
        ::dlclose(found);

    // The other copy looks it up at every call.
    EXPECT_EQ(eachCall.DialogByLanguage(1100, nullptr, nullptr, LANG_ENGLISH, 1, 1), 4242);
    EXPECT_EQ(eachCall.MessageBox(nullptr, "t", "c", MB_OK), 77);
    EXPECT_EQ(calls[0], 1);
    EXPECT_EQ(calls[1], 1);
    // A copy without VCtrls always uses the system dialog, here the host.
    EXPECT_EQ(systemOnly.DialogByLanguage(1100, nullptr, nullptr, LANG_ENGLISH, 1, 1), IDCANCEL);
    // The keeping copy kept what it found at its first use: nothing.
    EXPECT_EQ(kept.MessageBox(nullptr, "t", "c", MB_OK), IDOK);
    EXPECT_EQ(calls[1], 1);

    // A fresh keeping copy finds it at its first use and keeps it.
    Module laterKept{Resources, VCtrlsKept};
    EXPECT_EQ(laterKept.MessageBox(nullptr, "t", "c", MB_OK), 77);
    EXPECT_EQ(laterKept.DialogByLanguage(1100, nullptr, nullptr, LANG_RUSSIAN, 1, 1), 4242);
    EXPECT_EQ(calls[0], 2);
    EXPECT_EQ(calls[1], 2);
    ::dlclose(library);
}

TEST(ShlibWindowHelpers, CentreOnTheDesktopOrTheNearestWorkArea)
{
    ScriptedUiHost host;
    host.SetDesktop({0, 0, 1920, 1080});
    host.AddMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    host.AddMonitor({1920, 0, 3200, 1024}, {1920, 40, 3200, 1024});
    WindowHandle owner = host.AddWindow({2000, 100, 2400, 400});
    WindowHandle child = host.AddWindow({0, 0, 200, 100}, owner);
    WindowHandle lone = host.AddWindow({10, 10, 410, 310});

    Module eachCall{Resources, VCtrlsEachCall};
    eachCall.SetUiHost(&host);
    eachCall.CentreWindow(child);
    Rect rect;
    ASSERT_TRUE(host.WindowRect(child, rect));
    EXPECT_EQ(rect, (Rect{860, 490, 1060, 590}));
    EXPECT_TRUE(host.LastMoveActivated());

    Module kept{Resources, VCtrlsKept};
    kept.SetUiHost(&host);
    kept.CentreWindow(child); // the parent is on the second monitor
    ASSERT_TRUE(host.WindowRect(child, rect));
    EXPECT_EQ(rect, (Rect{2460, 482, 2660, 582}));
    EXPECT_FALSE(host.LastMoveActivated());
    kept.CentreWindow(lone); // no parent: the window's own monitor
    ASSERT_TRUE(host.WindowRect(lone, rect));
    EXPECT_EQ(rect, (Rect{760, 370, 1160, 670}));

    // Unknown windows are left alone.
    kept.CentreWindow(nullptr);
    Module production{Resources, VCtrlsKept};
    production.CentreWindow(child);
}

TEST(ShlibWindowHelpers, DisablingTheFocusedControlMovesTheFocusOn)
{
    ScriptedUiHost host;
    Module module{Resources, VCtrlsEachCall};
    module.SetUiHost(&host);
    WindowHandle dialog = host.AddWindow({0, 0, 300, 200});
    WindowHandle first = host.AddControl(dialog, 1);
    WindowHandle disabled = host.AddControl(dialog, 2, false);
    WindowHandle third = host.AddControl(dialog, 3);

    host.SetFocus(first);
    module.EnableControl(dialog, 1, false);
    EXPECT_FALSE(host.IsEnabled(first));
    EXPECT_EQ(host.Focus(), third); // the disabled control is skipped

    module.EnableControl(dialog, 2, true);
    EXPECT_TRUE(host.IsEnabled(disabled));
    EXPECT_EQ(host.Focus(), third);

    // A hidden dialog keeps its focus where it was.
    WindowHandle hidden = host.AddWindow({0, 0, 10, 10}, nullptr, false);
    WindowHandle only = host.AddControl(hidden, 9);
    WindowHandle other = host.AddControl(hidden, 10);
    host.SetFocus(only);
    module.EnableControl(hidden, 9, false);
    EXPECT_EQ(host.Focus(), only);
    EXPECT_TRUE(host.IsEnabled(other));
    module.EnableControl(hidden, 99, false); // no such control
}

TEST(ShlibWindowHelpers, ListBoxWidthIsTheWidestItemPlusTwo)
{
    ScriptedUiHost host;
    host.SetCharacterWidth(6);
    Module module{Resources, VCtrlsEachCall};
    module.SetUiHost(&host);
    WindowHandle list = host.AddWindow({0, 0, 100, 100});
    host.SetListItems(list, {"Inerto", "Mordal32 provider", "x"});
    module.SetListBoxWidth(list);
    EXPECT_EQ(host.HorizontalExtent(list), 17 * 6 + 2);
    host.SetListItems(list, {});
    module.SetListBoxWidth(list);
    EXPECT_EQ(host.HorizontalExtent(list), 2);
}
