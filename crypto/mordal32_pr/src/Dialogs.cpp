// The settings dialog and the log-in dialog.

#include "Dialogs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "KeyBaseSettings.h"
#include "Messages.h"
#include "ProviderResources.h"
#include "mordal32/Mordal32.h"
#include "platform/SecureWipe.h"
#include "shlib/CodePage.h"
#include "shlib/Module.h"
#include "shlib/Paths.h"
#include "shlib/Text.h"

namespace mordal32_pr::dialogs
{
namespace
{

// Runs the model as the dialog of its template in its language.
template <class Model> void RunModel(Model& model, uint16_t templateId, void* parent)
{
    // The model goes through RunActive so that code without a pointer to it, such as ReportServer,
    // can reach it with ActiveDialog while the dialog runs. Callers read the model's end state
    // once this returns.
    const shlib::LanguageTriple language = model.DialogLanguage();
    RunActive(model,
              [&](shlib::DialogProc procedure)
              {
                  shlib::ThisModule().DialogByLanguage(templateId, procedure, parent, language.languageId,
                                                       language.subLanguageId, language.dialectId);
              });
}

// Keeps copies of the preset values until WM_INITDIALOG, when OnInit moves them into the view. It
// ends with OK only when user name, password and server are all filled in, so TakeValues after an
// OK finds no empty text.
class LoginDialog final : public DialogModel
{
public:
    LoginDialog(const Credentials& preset, const shlib::LanguageTriple& language)
        : DialogModel(language), m_user(preset.userName), m_password(preset.password),
          m_server(preset.serverName)
    {
    }
    ~LoginDialog() override
    {
        // The password stands in two places, the preset copy and the view's text that the user may
        // have edited, and both are wiped.
        Platform::SecureWipe(m_password);
        Platform::SecureWipe(m_view.texts[IDC_PASSWORD]);
    }
    shlib::LanguageTriple DialogLanguage() const { return Language(); }

    // A user of the key bases, reported by the library.
    void AddServer(const char* oemName)
    {
        char name[CREDENTIAL_LENGTH + 1];
        shlib::CopyText(name, sizeof name, oemName);
        // The library reports names in code page 866, while the view holds Windows-1251.
        shlib::Cp866ToCp1251WithNumeroText(name, 0);
        std::vector<std::string>& items = m_view.comboItems;
        // Inserting at the upper bound keeps the list sorted without a later sort: "Center" goes
        // between "Bank" and "Depo". A repeated name is kept and lands after its equal.
        items.insert(std::upper_bound(items.begin(), items.end(), std::string(name)), name);
        // Only an empty field is filled, so later reports leave the selection alone: after "Depo"
        // and then "Bank" the list starts with "Bank" while "Depo" stays selected.
        if (Text(IDC_SERVER_NAME).empty())
        {
            SetText(IDC_SERVER_NAME, items.front());
        }
    }

    void TakeValues(Credentials& credentials)
    {
        shlib::CopyText(credentials.userName, sizeof credentials.userName, Text(IDC_USER_NAME).c_str());
        shlib::CopyText(credentials.password, sizeof credentials.password, Text(IDC_PASSWORD).c_str());
        shlib::CopyText(credentials.serverName, sizeof credentials.serverName, Text(IDC_SERVER_NAME).c_str());
    }

private:
    void OnInit() override
    {
        shlib::ThisModule().CentreWindow(Window());
        SetText(IDC_USER_NAME, m_user);
        SetText(IDC_PASSWORD, m_password);
        // Must come before the preset server is looked up, because the lookup searches the names
        // collected here.
        FillServers();
        if (!m_server.empty())
        {
            const auto& items = m_view.comboItems;
            // The preset need only be part of an item, and the first match in sorted order wins:
            // "Main" selects "Backup Main" ahead of "Main". Without a match the name chosen during
            // filling stays.
            const auto found = std::find_if(items.begin(), items.end(),
                                            [this](const std::string& item)
                                            { return item.find(m_server) != std::string::npos; });
            if (found != items.end())
            {
                SetText(IDC_SERVER_NAME, *found);
            }
        }
    }

    void FillServers();

    void OnButton(int controlId) override
    {
        if (controlId != IDC_OK)
        {
            return;
        }
        // The first empty field in the order user, password, server is refused and gets the focus;
        // the dialog stays open for another try.
        if (Text(IDC_USER_NAME).empty())
        {
            Refuse(MSG_NO_USER_NAME, IDC_USER_NAME);
        }
        else if (Text(IDC_PASSWORD).empty())
        {
            Refuse(MSG_NO_PASSWORD, IDC_PASSWORD);
        }
        else if (Text(IDC_SERVER_NAME).empty())
        {
            Refuse(MSG_NO_TARGET_SERVER, IDC_SERVER_NAME);
        }
        else
        {
            End(IDC_OK);
        }
    }

    std::string m_user;
    std::string m_password;
    std::string m_server;
};

// The library calls this with no pointer of ours among the arguments, so the dialog is found
// through ActiveDialog. The null tests cover a call with no log-in dialog active or without a user
// id.
vResult ReportServer(vKeyBase*, const char* userId, const unsigned char*, long, int64_t, int, int, vStream*,
                     long)
{
    if (LoginDialog* dialog = ActiveDialog<LoginDialog>(); dialog != nullptr && userId != nullptr)
    {
        dialog->AddServer(userId);
    }
    // Nothing read: the library goes on to the next key and the next base (a failure would end the search).
    return V_OK;
}

void LoginDialog::FillServers()
{
    // The callback is state of the library, not of this dialog, so the previous one is kept and
    // put back after the search.
    const vKeyIsFunction previous = StoreKeyIsCallback(&ReportServer);
    vUser scratch;
    vIniUser(&scratch);
    // Run only for the callbacks it causes: the names arrive through ReportServer, while the
    // result and the scratch user are dropped.
    vGetUser(nullptr, nullptr, 0, nullptr, &scratch, nullptr, nullptr, 0);
    vBurnUser(&scratch);
    StoreKeyIsCallback(previous);
}

// Shows the library's current key files and lets the user replace them. Choosing a file changes
// only the edit field; nothing is written until Save.
class SettingsDialog final : public DialogModel
{
public:
    using DialogModel::DialogModel;
    shlib::LanguageTriple DialogLanguage() const { return Language(); }

private:
    // The member pointer lets one function serve every text field of the settings. Missing
    // settings, a null field and an empty field all give the fallback, which must not be null. The
    // result is a copy, so it does not depend on the library's record afterwards.
    static std::string Setting(char* const vSettingsRecord::*field, const char* fallback)
    {
        const char* value = vSettings != nullptr ? vSettings->*field : nullptr;
        return value != nullptr && value[0] != '\0' ? value : fallback;
    }

    void OnInit() override
    {
        shlib::ThisModule().CentreWindow(Window());
        SetText(IDC_CONFIGURATION_FILE, Setting(&vSettingsRecord::cfg_file, "MORDAL.CFG"));
        SetText(IDC_PUBLIC_KEYS, Setting(&vSettingsRecord::pubring, "PUBRING.TXK"));
        SetText(IDC_SECRET_KEYS, Setting(&vSettingsRecord::secring, "SECRING.TXK"));
    }

    void OnButton(int controlId) override
    {
        switch (controlId)
        {
        case IDC_CHOOSE_SECRET_KEYS:
            Choose(IDC_SECRET_KEYS, &vSettingsRecord::secring, MSG_SECRET_KEYS_FILE_MISSING,
                   MSG_SELECT_SECRET_KEYS);
            break;
        case IDC_CHOOSE_PUBLIC_KEYS:
            Choose(IDC_PUBLIC_KEYS, &vSettingsRecord::pubring, MSG_PUBLIC_KEYS_FILE_MISSING,
                   MSG_SELECT_PUBLIC_KEYS);
            break;
        case IDC_OK:
            Save();
            break;
        default:
            break;
        }
    }

    void Choose(int edit, char* const vSettingsRecord::*field, uint32_t missing, uint32_t title);
    void Save();
};

void SettingsDialog::Choose(int edit, char* const vSettingsRecord::*field, uint32_t missing, uint32_t title)
{
    const std::string workDirectory = Setting(&vSettingsRecord::work_dir, "");
    std::string start = Text(edit);
    if (start.empty())
    {
        // The starting point is the edit's text, then the current setting, then the work
        // directory.
        start = Setting(field, workDirectory.c_str());
    }
    char path[4096];
    if (!shlib::CombinePath(path, sizeof path, workDirectory.c_str(), start.c_str()))
    {
        shlib::CopyText(path, sizeof path, start.c_str());
    }
    char directory[4096];
    char name[1024];
    shlib::SplitPath(path, directory, sizeof directory, name, sizeof name);
    if (!shlib::IsDirectory(directory))
    {
        const std::string text = MessageText(missing, Language());
        shlib::ThisModule().MessageBox(Window(), text.c_str(), MessageText(MSG_ERROR, Language()).c_str(),
                                       shlib::MB_ICONERROR);
        // The missing folder is only reported, not treated as a failure: the file dialog then
        // opens in the work directory with no file name.
        shlib::CopyText(path, sizeof path, (workDirectory + "/").c_str());
    }
    std::string filters = MessageText(MSG_KEY_FILE_FILTER, Language());
    // The file dialog takes its filters as zero-separated strings closed by an empty one. "A|B"
    // becomes A, zero, B, zero, and the terminator of c_str() supplies the second closing zero.
    std::replace(filters.begin(), filters.end(), '|', '\0');
    filters.push_back('\0');
    uint32_t index = 0;
    // The path buffer carries the starting point in and the chosen file out; the edit changes only
    // on the answer 1.
    if (shlib::ThisModule().FileDialog(Window(), MessageText(title, Language()).c_str(), filters.c_str(),
                                       path, sizeof path, &index, false) == 1)
    {
        SetText(edit, path);
    }
}

void SettingsDialog::Save()
{
    const KeyBaseSaving saving =
        SaveKeyBaseSettings(Text(IDC_SECRET_KEYS), Text(IDC_PUBLIC_KEYS), Language());
    if (saving.saved)
    {
        End(IDC_OK);
        return;
    }
    // A refusal keeps the dialog open. The field named in the result decides the focus, and
    // anything but SecretKeys leads to the public keys.
    Refuse(saving.text, saving.field == KeyBaseField::SecretKeys ? IDC_SECRET_KEYS : IDC_PUBLIC_KEYS);
}

} // namespace

intptr_t DialogModel::Handle(shlib::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message)
    {
    case WM_INITDIALOG:
        // Stored before OnInit, which already needs Window() to centre the dialog.
        m_window = window;
        OnInit();
        return 1;
    case DM_GETVIEW:
        // The host gets a pointer to the live view, not a copy, so it sees later changes and must
        // not use it after the model is gone.
        return reinterpret_cast<intptr_t>(&m_view);
    case WM_CLOSE:
        End(IDC_CANCEL);
        return 1;
    case WM_COMMAND:
    {
        // The low word is the control and the high word the notification: a low word of 0x2776 is
        // 10102, IDC_PASSWORD.
        const int controlId = static_cast<int>(wParam & 0xFFFF);
        const auto notification = static_cast<uint16_t>(wParam >> 16);
        if (notification == EN_CHANGE)
        {
            const char* text = reinterpret_cast<const char*>(lParam);
            SetText(controlId, text != nullptr ? text : "");
        }
        else if (notification == BN_CLICKED)
        {
            // Cancel is handled here for both dialogs and skips the checks of OnButton, so it
            // works with empty fields too.
            if (controlId == IDC_CANCEL)
            {
                End(IDC_CANCEL);
            }
            else
            {
                OnButton(controlId);
            }
        }
        return 1;
    }
    default:
        return 0;
    }
}

// Only marks the view as ended; the window is not touched here. EndedWithOk needs both the mark
// and the value, so a dialog that was never played counts as cancelled.
void DialogModel::End(intptr_t value)
{
    m_view.ended = true;
    m_view.endValue = value;
}

void DialogModel::Refuse(uint32_t message, int controlId)
{
    Refuse(MessageText(message, m_language), controlId);
}

void DialogModel::Refuse(const std::string& text, int controlId)
{
    shlib::ThisModule().MessageBox(m_window, text.c_str(), MessageText(MSG_ERROR, m_language).c_str(),
                                   shlib::MB_ICONERROR);
    m_view.focus = controlId;
}

bool AskCredentials(Credentials& credentials, void* parent, const shlib::LanguageTriple& language)
{
    // The dialog works on its own copies, so a cancel leaves the caller's credentials as they
    // were.
    LoginDialog dialog(credentials, language);
    RunModel(dialog, LOGIN_DIALOG, parent);
    if (!dialog.EndedWithOk())
    {
        return false;
    }
    dialog.TakeValues(credentials);
    return true;
}

bool ConfigureKeyBases(void* parent, const shlib::LanguageTriple& language)
{
    SettingsDialog dialog(language);
    RunModel(dialog, SETTINGS_DIALOG, parent);
    return dialog.EndedWithOk();
}

} // namespace mordal32_pr::dialogs
