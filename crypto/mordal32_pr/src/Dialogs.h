#pragma once
// The provider's two modal dialogs as plain models over the UI host: the settings dialog that chooses
// the key bases, and the log-in dialog that asks for user name, password and server. One dialog of each
// kind is open at a time.

#include <cstdint>
#include <string>

#include "Credentials.h"
#include "DialogProtocol.h"
#include "shlib/Language.h"

namespace mordal32_pr::dialogs
{

class DialogModel
{
public:
    explicit DialogModel(const shlib::LanguageTriple& language) : m_language(language) {}
    virtual ~DialogModel() = default;
    DialogModel(const DialogModel&) = delete;
    DialogModel& operator=(const DialogModel&) = delete;

    // One message from the host; its answer.
    intptr_t Handle(shlib::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    const DialogView& View() const { return m_view; }
    bool EndedWithOk() const { return m_view.ended && m_view.endValue == IDC_OK; }

protected:
    virtual void OnInit() = 0;
    // A button other than Cancel was pressed.
    virtual void OnButton(int controlId) = 0;

    void End(intptr_t value);
    void SetText(int controlId, std::string text) { m_view.texts[controlId] = std::move(text); }
    const std::string& Text(int controlId) { return m_view.texts[controlId]; }
    // Shows the message's text in a message box captioned "Error" and moves the focus to the control.
    void Refuse(uint32_t message, int controlId);
    void Refuse(const std::string& text, int controlId);
    shlib::WindowHandle Window() const { return m_window; }
    const shlib::LanguageTriple& Language() const { return m_language; }

    DialogView m_view;

private:
    shlib::LanguageTriple m_language;
    shlib::WindowHandle m_window = nullptr;
};

// The log-in dialog (template 10100), preset with the credentials the caller holds; true and the three
// values in the credentials when the user confirmed them.
bool AskCredentials(Credentials& credentials, void* parent, const shlib::LanguageTriple& language);

// The settings dialog (template 1000); true when it ended with Save.
bool ConfigureKeyBases(void* parent, const shlib::LanguageTriple& language);

} // namespace mordal32_pr::dialogs
