// The add dialog: the user names a section, chooses a provider module (examined by the loader at once)
// and optionally its settings file; Add registers the provider and writes it into the dispatcher's
// settings file.

#include <cstring>
#include <mutex>

#include "DialogModels.h"
#include "Dispatcher.h"
#include "ProviderManagement.h"
#include "shlib/Profile.h"
#include "shlib/Text.h"

namespace tessan::dialogs
{
namespace
{

// The dialog works in two steps that share m_record and m_loaded. ChooseModule loads the chosen
// module into m_record and shows what it reports; Add checks the name, then, under the
// dispatcher's lock, looks for a duplicate, writes the settings file and appends a copy of the
// record to the registry. Until Add succeeds the loaded module belongs to the dialog, and Unload
// releases it when another module is chosen or the dialog is destroyed. What the edits hold lives
// in the view's texts, from which EnableAdd derives the state of the Add button.
std::string TrimmedBlanks(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t");
    // Empty text, or text of blanks alone, has no first character to start from and gives an empty
    // string.
    if (begin == std::string::npos)
    {
        return {};
    }
    // For "  ab " begin is 2 and the last non-blank is at 3, so 3 - 2 + 1 = 2 characters are kept.
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Fills the last %s of the alreadyExists message; an unknown mode gives an empty string, so the
// format still gets a valid argument.
const char* UsageText(const DialogTexts& texts, int32_t usageMode)
{
    switch (usageMode)
    {
    case CRYPTO_PROVIDER_USAGE_SIGN:
        return texts.usageSign;
    case CRYPTO_PROVIDER_USAGE_CIPHER:
        return texts.usageCipher;
    case CRYPTO_PROVIDER_USAGE_SIGN_AND_CIPHER:
        return texts.usageSignAndCipher;
    default:
        return "";
    }
}

} // namespace

AddProviderDialog::~AddProviderDialog()
{
    // A cancelled dialog may still hold an examined module; after a successful Add m_loaded is
    // false and nothing is unloaded here.
    Unload();
}

bool AddProviderDialog::Run(void* parent)
{
    // Only Add ends the dialog with 1; cancelling it, or a host that never plays it, counts as
    // nothing added.
    return RunDialog(*this, ADD_PROVIDER_DIALOG, parent) == 1;
}

void AddProviderDialog::Unload()
{
    if (m_loaded)
    {
        UnloadProvider(m_record);
        m_loaded = false;
    }
}

void AddProviderDialog::OnInit()
{
    for (const int control : {IDC_SECTION_NAME, IDC_PROVIDER_TITLE, IDC_MODULE_PATH, IDC_SETTINGS_PATH})
    {
        SetText(control, "");
    }
    EnableAdd();
}

void AddProviderDialog::EnableAdd()
{
    // The module path is filled only after a successful load, so a non-blank path also means that
    // a module is there to add.
    Enable(IDC_DEFAULT_BUTTON, !shlib::IsBlankText(Text(IDC_SECTION_NAME).c_str()) &&
                                   !shlib::IsBlankText(Text(IDC_MODULE_PATH).c_str()));
}

void AddProviderDialog::OnCommand(int controlId, uint16_t notification, intptr_t lParam)
{
    if (controlId == IDC_SECTION_NAME && notification == EN_CHANGE)
    {
        const char* text = reinterpret_cast<const char*>(lParam);
        SetText(IDC_SECTION_NAME, text != nullptr ? text : "");
    }
    else if (notification == BN_CLICKED)
    {
        switch (controlId)
        {
        case IDC_CHOOSE_MODULE:
            ChooseModule();
            break;
        case IDC_CHOOSE_SETTINGS:
            ChooseSettings();
            break;
        case IDC_DEFAULT_BUTTON:
            Add();
            break;
        case IDC_CANCEL_BUTTON:
            End(shlib::IDCANCEL);
            break;
        default:
            break;
        }
    }
    // A typed name or a newly chosen module can change whether adding is possible, so the button
    // is recomputed after the command.
    EnableAdd();
}

void AddProviderDialog::ChooseModule()
{
    const DialogTexts& texts = Texts();
    std::string path = Text(IDC_MODULE_PATH);
    // Cancelling the file dialog keeps the module examined before, with its title and path.
    if (!ChooseFile(texts.chooseModuleTitle, texts.moduleFilterName, texts.moduleFilterPattern, path))
    {
        return;
    }
    // This must come before the load, which overwrites m_record, the record needed to release the
    // previous module.
    Unload();
    m_loaded = LoadProvider(path.c_str(), nullptr, nullptr, m_record, nullptr, 0);
    if (!m_loaded)
    {
        // The previous module is already unloaded, so its path may not stay: a non-blank path
        // would enable Add.
        SetText(IDC_MODULE_PATH, "");
        SetText(IDC_PROVIDER_TITLE, "");
        char message[shlib::FORMAT_SCRATCH_LENGTH + 1];
        shlib::FormatToBuffer(message, sizeof message, texts.notProviderModule, path.c_str());
        MessageBox(message, texts.attention, shlib::MB_OK | shlib::MB_ICONWARNING);
        return;
    }
    SetText(IDC_PROVIDER_TITLE, m_record.ProviderName);
    SetText(IDC_MODULE_PATH, m_record.ModulePath);
    // The provider's own name is only a suggestion and never replaces a name the user typed; the
    // caret goes behind its last character.
    if (shlib::IsBlankText(Text(IDC_SECTION_NAME).c_str()))
    {
        SetText(IDC_SECTION_NAME, m_record.ProviderName);
        m_view.caretControl = IDC_SECTION_NAME;
        m_view.caret = Text(IDC_SECTION_NAME).size();
    }
}

void AddProviderDialog::ChooseSettings()
{
    const DialogTexts& texts = Texts();
    std::string path = Text(IDC_SETTINGS_PATH);
    // The file is optional and not opened here; Add checks the length of its path.
    if (ChooseFile(texts.chooseSettingsTitle, texts.settingsFilterName, texts.settingsFilterPattern, path))
    {
        SetText(IDC_SETTINGS_PATH, path);
    }
}

void AddProviderDialog::Refuse(const std::string& text)
{
    MessageBox(text.c_str(), Texts().addCaption, shlib::MB_OK | shlib::MB_ICONWARNING);
}

// The name is trimmed again after the cut because the cut may end on a blank: were the limit 6,
// "ab cd ef" would become "ab cd " and then "ab cd".
void AddProviderDialog::Add()
{
    const DialogTexts& texts = Texts();
    // The section name as the settings file will read it back: without surrounding blanks, at most the
    // length of a registered name.
    std::string name = TrimmedBlanks(TrimmedBlanks(Text(IDC_SECTION_NAME)).substr(0, NAME_LENGTH));
    if (name.empty() || !IsUsableSectionName(name.c_str()))
    {
        Refuse(texts.noSectionName);
        return;
    }
    if (!m_loaded)
    {
        return;
    }
    const std::string& settingsFile = Text(IDC_SETTINGS_PATH);

    // The registry is checked and changed under its lock; a refusal is shown after the lock is released.
    char refusal[shlib::FORMAT_SCRATCH_LENGTH + 1] = "";
    {
        State& state = Dispatcher();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        // A provider of the same name is registered already, or one registered under the chosen section.
        const CryptoProviderRecord* existing = FindByEitherName(m_record.ProviderName, nullptr);
        // The module's own provider name is looked up first, the chosen section name only when
        // that finds nothing.
        if (existing == nullptr)
        {
            existing = FindByEitherName(name.c_str(), nullptr);
        }
        if (existing != nullptr)
        {
            // The message is built while the lock is held, because existing points to a record of
            // the registry.
            shlib::FormatToBuffer(refusal, sizeof refusal, texts.alreadyExists, existing->ProviderName,
                                  existing->RegisteredName, UsageText(texts, existing->UsageMode));
        }
        else if (settingsFile.size() > PATH_LENGTH ||
                 !WriteRegistryEntry(name.c_str(), m_record.ModulePath, settingsFile.c_str()))
        {
            // Reached for an overlong settings path, which is tested before anything is written,
            // and for a failed write.
            ReportString(refusal, sizeof refusal, STRING_CANT_ADD_PROVIDER, m_record.ModulePath,
                         state.settingsFile, name.c_str());
        }
        else
        {
            // Working on a copy leaves m_record as the loader filled it, so the user can try again
            // if appending fails.
            CryptoProviderRecord added = m_record;
            shlib::CopyText(added.RegisteredName, sizeof added.RegisteredName, name.c_str());
            shlib::CopyText(added.SettingsFile, sizeof added.SettingsFile, settingsFile.c_str());
            if (!AppendProvider(added))
            {
                // Out of memory: the settings file is put back as it was.
                shlib::ProfileWriteString(REGISTRY_SECTION_NAME, name.c_str(), nullptr, state.settingsFile);
                shlib::ProfileWriteString(name.c_str(), nullptr, nullptr, state.settingsFile);
                ReportString(refusal, sizeof refusal, STRING_CANT_ADD_PROVIDER, m_record.ModulePath,
                             state.settingsFile, name.c_str());
            }
        }
    }
    // An empty refusal means success. After a refusal the dialog stays open with the module still
    // loaded, so another name can be tried.
    if (refusal[0] != '\0')
    {
        Refuse(refusal);
        return;
    }
    // The registry's copy owns the module now.
    std::memset(&m_record, 0, sizeof m_record);
    // Otherwise the destructor would unload a module that the registry now uses.
    m_loaded = false;
    ShareSignalComSettings();
    End(1);
}

} // namespace tessan::dialogs
