// The part every dialog model shares: message handling, the view, and the host's message boxes and
// file dialogs in the dispatcher's language.

#include "DialogModels.h"

#include "shlib/CaughtText.h"
#include "shlib/Module.h"
#include "shlib/Text.h"

namespace tessan::dialogs
{

intptr_t DialogModel::Handle(shlib::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    try
    {
        m_window = window;
        switch (message)
        {
        case WM_INITDIALOG:
            shlib::ThisModule().CentreWindow(window);
            OnInit();
            return 1;
        case WM_COMMAND:
            // An ended dialog is gone: nothing more reaches it.
            if (!m_view.ended)
            {
                OnCommand(static_cast<int>(wParam & 0xFFFF), static_cast<uint16_t>((wParam >> 16) & 0xFFFF),
                          lParam);
            }
            return 1;
        case WM_CLOSE:
            if (!m_view.ended)
            {
                OnClose();
            }
            return 1;
        case DM_GETVIEW:
            return reinterpret_cast<intptr_t>(&m_view);
        default:
            return 0;
        }
    }
    catch (...)
    {
        // Nothing is thrown into the host; the failure is shown and the dialog stays as it was.
        ShowCaughtException(window);
        return 0;
    }
}

void DialogModel::End(intptr_t value)
{
    m_view.ended = true;
    m_view.endValue = value;
}

void DialogModel::Enable(int controlId, bool enable)
{
    m_view.enabled[controlId] = enable;
    shlib::ThisModule().EnableControl(m_window, controlId, enable);
}

void DialogModel::SetText(int controlId, std::string text)
{
    m_view.texts[controlId] = std::move(text);
}

const std::string& DialogModel::Text(int controlId) const
{
    static const std::string empty;
    const auto found = m_view.texts.find(controlId);
    return found != m_view.texts.end() ? found->second : empty;
}

const DialogTexts& DialogModel::Texts() const
{
    return TextsFor(shlib::ThisModule().Language().languageId);
}

int DialogModel::MessageBox(const char* text, const char* caption, uint32_t style)
{
    return shlib::ThisModule().MessageBox(m_window, text, caption, style);
}

bool DialogModel::ChooseFile(const char* title, const char* filterName, const char* pattern,
                             std::string& path)
{
    // The file dialog wants room for a full path.
    char buffer[1024];
    shlib::CopyText(buffer, sizeof buffer, path.c_str());
    std::string filters = std::string(filterName) + '\0' + pattern + '\0' + '\0';
    uint32_t filterIndex = 1;
    if (shlib::ThisModule().FileDialog(m_window, title, filters.c_str(), buffer, sizeof buffer, &filterIndex,
                                       false) == 0)
    {
        return false;
    }
    path = buffer;
    return true;
}

void DialogModel::ReportInstallation(int32_t result, const char* errorText)
{
    const DialogTexts& texts = Texts();
    if (result != 0)
    {
        MessageBox(texts.certificateInstalled, texts.certificateCaption, shlib::MB_OK | MB_ICONINFORMATION);
    }
    else if (!shlib::IsEmptyText(errorText))
    {
        MessageBox(errorText, texts.certificateCaption, shlib::MB_OK | shlib::MB_ICONERROR);
    }
}

void ShowCaughtException(shlib::WindowHandle window) noexcept
{
    const char* text = shlib::CaughtText();
    try
    {
        shlib::ThisModule().MessageBox(window, text,
                                       TextsFor(shlib::ThisModule().Language().languageId).errorCaption,
                                       shlib::MB_OK | shlib::MB_ICONERROR);
    }
    catch (...)
    {
        // Showing the report failed as well; the caller's answer (nothing chosen) is all that remains.
    }
}

intptr_t ShowDialog(uint16_t templateId, shlib::DialogProc procedure, void* parent)
{
    shlib::Module& module = shlib::ThisModule();
    const shlib::LanguageTriple language = module.Language();
    return module.DialogByLanguage(templateId, procedure, parent, language.languageId, language.subLanguageId,
                                   language.dialectId);
}

} // namespace tessan::dialogs
