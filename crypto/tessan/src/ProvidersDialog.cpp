// The providers dialog: the list of installed providers passing a usage filter, and the commands on the
// highlighted one (select, configure, remove, create a key, install a certificate) or on the registry
// (add). Also the exported functions that show it.

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "DialogModels.h"
#include "Dispatcher.h"
#include "ProviderManagement.h"
#include "platform/ModuleLoader.h"
#include "shlib/Module.h"
#include "shlib/Text.h"

namespace tessan::dialogs
{
namespace
{

// Has to stay in lower case, because it is searched for in a path that has been lowered.
const char* const CERTIFICATE_DIALOG_MODULE = "kovi_pr.dll";

// The outside provider whose certificates are installed through the certificate dialog, by the Windows
// name of its module or the Linux file it maps to.
bool IsCertificateDialogModule(const std::string& modulePath)
{
    // Works on a copy and lowers only A to Z, independent of the locale: "KOVI_PR.DLL" is found as
    // "kovi_pr.dll", and the bytes of non-ASCII letters stay unchanged.
    std::string path = modulePath;
    std::transform(path.begin(), path.end(), path.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return path.find(CERTIFICATE_DIALOG_MODULE) != std::string::npos ||
           path.find(Platform::MapModuleName(CERTIFICATE_DIALOG_MODULE)) != std::string::npos;
}

// The record holds plain integers that other threads may change while the dialog is open, hence
// the atomic read.
int32_t Load(int32_t& value)
{
    return std::atomic_ref<int32_t>(value).load();
}

} // namespace

ProvidersDialog::ProvidersDialog(int32_t filter, std::string preselect)
    : m_filter(filter), m_preselect(std::move(preselect))
{
}

// The result is the number given to End: Select ends with 1, the cancel button with 0. The chosen
// names are filled only in the first case.
bool ProvidersDialog::Run(void* parent)
{
    return RunDialog(*this, PROVIDERS_DIALOG, parent) == 1;
}

// A provider that does both passes either filter: under the cipher filter SIGN_AND_CIPHER is
// listed and SIGN is not. A filter other than sign or cipher lists every provider.
bool ProvidersDialog::Passes(int32_t usageMode) const
{
    switch (m_filter)
    {
    case CRYPTO_PROVIDER_USAGE_SIGN:
        return usageMode == CRYPTO_PROVIDER_USAGE_SIGN || usageMode == CRYPTO_PROVIDER_USAGE_SIGN_AND_CIPHER;
    case CRYPTO_PROVIDER_USAGE_CIPHER:
        return usageMode == CRYPTO_PROVIDER_USAGE_CIPHER ||
               usageMode == CRYPTO_PROVIDER_USAGE_SIGN_AND_CIPHER;
    default:
        return true;
    }
}

// The list has to be filled before the preselected name can be looked up in it, and the buttons
// follow from the selection taken last.
void ProvidersDialog::OnInit()
{
    Rebuild(-1);
    int preselected = -1;
    {
        State& state = Dispatcher();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        // Stops at the first provider with the wanted name, ignoring case. With an empty name the
        // loop does not run, and no line is highlighted.
        for (size_t i = 0; i < m_entries.size() && !m_preselect.empty() && preselected < 0; ++i)
        {
            if (IsRegisteredHandle(m_entries[i]) &&
                strcasecmp(m_entries[i]->ProviderName, m_preselect.c_str()) == 0)
            {
                preselected = static_cast<int>(i);
            }
        }
    }
    Highlight(preselected);
    TakeSelection();
    EnableButtons();
}

// Entries and lines are filled in step, so one index means the same provider in both. The entries
// are bare pointers that do not keep a record alive; before reading one later, ask
// IsRegisteredHandle under the lock.
void ProvidersDialog::Rebuild(int highlight)
{
    m_entries.clear();
    m_view.lines.clear();
    {
        State& state = Dispatcher();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        for (CryptoProviderRecord* record : state.registry)
        {
            if (Passes(record->UsageMode))
            {
                m_entries.push_back(record);
                m_view.lines.push_back(std::string(record->RegisteredName) + " [" + record->ProviderName +
                                       "]");
            }
        }
    }
    Highlight(highlight);
    // The list scrolls sideways as far as its longest line.
    shlib::UiHost& host = shlib::ThisModule().Host();
    if (shlib::WindowHandle list = host.Control(Window(), IDC_PROVIDER_LIST))
    {
        int widest = 0;
        for (const std::string& line : m_view.lines)
        {
            widest = std::max(widest, host.TextWidth(list, line));
        }
        host.SetHorizontalExtent(list, widest + 2);
    }
}

// An index outside the list becomes -1, which means no highlight. Callers can therefore pass an
// old line number after the list has shrunk.
void ProvidersDialog::Highlight(intptr_t index)
{
    m_view.highlighted =
        index >= 0 && static_cast<size_t>(index) < m_view.lines.size() ? static_cast<int>(index) : -1;
}

// Copies what the buttons and commands need while the lock is held, so they need not read these
// fields from the record later. The selection stays empty when nothing is highlighted or the
// provider has left the registry.
void ProvidersDialog::TakeSelection()
{
    m_selection = Selection{};
    if (m_view.highlighted < 0)
    {
        return;
    }
    State& state = Dispatcher();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    CryptoProviderRecord* record = m_entries[static_cast<size_t>(m_view.highlighted)];
    if (!IsRegisteredHandle(record))
    {
        return;
    }
    m_selection.handle = record;
    m_selection.providerName = record->ProviderName;
    m_selection.registeredName = record->RegisteredName;
    m_selection.modulePath = record->ModulePath;
    m_selection.settingsFile = record->SettingsFile;
    m_selection.configurable = record->ConfigCryptoProvider != nullptr;
    m_selection.createsKeys = record->GenerateNewKey != nullptr;
    m_selection.installsCertificates = record->InstallCertificate != nullptr;
    m_selection.openContexts = Load(record->OpenContexts);
}

// Works from the copied selection alone, so TakeSelection has to run first.
void ProvidersDialog::EnableButtons()
{
    const bool selected = m_selection.handle != nullptr;
    Enable(IDC_DEFAULT_BUTTON, selected);
    Enable(IDC_CREATE_KEY, selected && m_selection.createsKeys);
    Enable(IDC_INSTALL_CERTIFICATE, selected && m_selection.installsCertificates);
    // The count is the one seen when the selection was taken; RemoveProvider checks the current
    // one again under the lock.
    Enable(IDC_REMOVE_PROVIDER, selected && m_selection.openContexts == 0);
    Enable(IDC_CONFIGURE_PROVIDER, selected && m_selection.configurable);
}

// List events move the highlight, and button clicks run a command on the selection. Both paths end
// by taking the selection anew, since a command may have changed the registry, the list or the
// number of open contexts.
void ProvidersDialog::OnCommand(int controlId, uint16_t notification, intptr_t lParam)
{
    if (controlId == IDC_PROVIDER_LIST)
    {
        if (notification == LBN_SELCHANGE || notification == LBN_DBLCLK)
        {
            // For these two notifications lParam is taken as the index of the line.
            Highlight(lParam);
        }
        if (notification == LBN_DBLCLK)
        {
            Select();
        }
    }
    else if (notification == BN_CLICKED)
    {
        // Each command checks its own condition again: a host may press a button it shows disabled.
        TakeSelection();
        switch (controlId)
        {
        case IDC_DEFAULT_BUTTON:
            Select();
            break;
        case IDC_CONFIGURE_PROVIDER:
            Configure();
            break;
        case IDC_ADD_PROVIDER:
            Add();
            break;
        case IDC_REMOVE_PROVIDER:
            Remove();
            break;
        case IDC_CREATE_KEY:
            CreateKey();
            break;
        case IDC_INSTALL_CERTIFICATE:
            InstallCertificate();
            break;
        case IDC_CANCEL_BUTTON:
            End(0);
            break;
        default:
            break;
        }
    }
    TakeSelection();
    EnableButtons();
}

// Takes the selection itself, because a double click gets here before OnCommand has refreshed it.
// The names are copied as strings, so they remain valid even if the provider is removed later.
// With no usable selection the dialog stays open.
void ProvidersDialog::Select()
{
    TakeSelection();
    if (m_selection.handle == nullptr)
    {
        return;
    }
    m_chosenProviderName = m_selection.providerName;
    m_chosenRegisteredName = m_selection.registeredName;
    End(1);
}

// The handle is checked and the function fetched under the lock, but the call is made outside it,
// so other threads can use the dispatcher while the provider's configuration is open.
void ProvidersDialog::Configure()
{
    CPAPI_ConfigCryptoProvider_t configure = nullptr;
    {
        State& state = Dispatcher();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        if (m_selection.handle == nullptr || !IsValidHandle(m_selection.handle))
        {
            return;
        }
        configure = m_selection.handle->ConfigCryptoProvider;
    }
    if (configure != nullptr)
    {
        configure(Window(), m_selection.settingsFile.c_str(), nullptr, 0, nullptr, nullptr, nullptr, 0);
    }
}

void ProvidersDialog::Add()
{
    AddProviderDialog dialog;
    if (dialog.Run(Window()))
    {
        // The highlight is kept by line number, not by provider.
        Rebuild(m_view.highlighted);
    }
}

void ProvidersDialog::Remove()
{
    if (m_selection.handle == nullptr || m_selection.openContexts != 0)
    {
        return;
    }
    const DialogTexts& texts = Texts();
    char question[shlib::FORMAT_SCRATCH_LENGTH + 1];
    shlib::FormatToBuffer(question, sizeof question, texts.confirmRemove, m_selection.providerName.c_str());
    if (MessageBox(question, texts.attention, shlib::MB_YESNO | MB_ICONQUESTION) != shlib::IDYES)
    {
        return;
    }
    const int line = m_view.highlighted;
    if (RemoveProvider(m_selection.handle))
    {
        Rebuild(line);
    }
}

// The provider's return value is not looked at; a message appears only if it wrote something into
// the error text, which therefore has to start empty.
void ProvidersDialog::CreateKey()
{
    if (m_selection.handle == nullptr || !m_selection.createsKeys)
    {
        return;
    }
    char error[256] = "";
    GenerateProviderKey(m_selection.handle, Window(), error, sizeof error);
    if (error[0] != '\0')
    {
        MessageBox(error, Texts().keyGenerationCaption, shlib::MB_OK | shlib::MB_ICONERROR);
    }
}

// One outside module has its own certificate dialog. Other providers are called directly, starting
// from the storage kind and path of the last certificate choice.
void ProvidersDialog::InstallCertificate()
{
    if (m_selection.handle == nullptr || !m_selection.installsCertificates)
    {
        return;
    }
    if (IsCertificateDialogModule(m_selection.modulePath))
    {
        CertificateDialog dialog(m_selection.handle);
        dialog.Run(Window());
        return;
    }
    const CertificateChoice& last = LastCertificateChoice();
    // Kind and path are local copies, since the provider gets writable pointers to them and the
    // remembered choice is not to change through these.
    int32_t kind = last.kind;
    char path[CERTIFICATE_PATH_CAPACITY];
    shlib::CopyText(path, sizeof path, last.path.c_str());
    char error[1024] = "";
    const int32_t installed = InstallProviderCertificate(m_selection.handle, Window(), &kind, path,
                                                         sizeof path, error, sizeof error);
    ReportInstallation(installed, error);
}

} // namespace tessan::dialogs

using namespace tessan;

namespace
{

// One dialog of the dispatcher at a time, process-wide: a call made while one is open, from another
// thread or from inside it, is answered at once as cancelled.
std::atomic<bool> g_dialogOpen{false};

// The exchange returns the former value, so only the call that found false owns the slot. A
// refused call must not clear the flag on its way out, or a third call could open a dialog beside
// the first.
class DialogSlot
{
public:
    DialogSlot() : m_owned(!g_dialogOpen.exchange(true)) {}
    ~DialogSlot()
    {
        if (m_owned)
        {
            g_dialogOpen.store(false);
        }
    }
    // A copy would clear the flag a second time, possibly while another dialog holds it.
    DialogSlot(const DialogSlot&) = delete;
    DialogSlot& operator=(const DialogSlot&) = delete;
    bool Owned() const { return m_owned; }

private:
    bool m_owned;
};

// Two names for two uses: the provider name goes to the caller and the defaults in memory, the
// registered name into settings files.
struct Choice
{
    std::string providerName;
    std::string registeredName;
};

// Shows the providers dialog; true when a provider was selected. The caller's buffer preselects an entry
// and is emptied; the chosen provider name is written into it.
bool ChooseProvider(void* parentWindow, int32_t filter, char* name, uint32_t size, Choice& choice)
{
    // Copied before ClearError empties the same buffer. The length is bounded by size, so a buffer
    // without a terminator is not read past its end.
    const std::string preselect = name != nullptr && size != 0 ? std::string(name, strnlen(name, size)) : "";
    ClearError(name, size);
    DialogSlot slot;
    if (!slot.Owned())
    {
        return false;
    }
    void* parent = parentWindow;
    if (parent == nullptr)
    {
        // The lock covers only the reading of the fallback parent window and is released before
        // the dialog runs.
        State& state = Dispatcher();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        parent = state.parentWindow;
    }
    dialogs::ProvidersDialog dialog(filter, preselect);
    if (!dialog.Run(parent))
    {
        return false;
    }
    choice.providerName = dialog.ChosenProviderName();
    choice.registeredName = dialog.ChosenRegisteredName();
    shlib::CopyText(name, size, choice.providerName.c_str());
    return true;
}

// The default and the caller's settings file are independent: either, both or neither is updated
// after a choice. The result is 1 once a provider was chosen, whether or not the writes succeed.
int32_t SelectProvider(bool cipher, void* parentWindow, const char* settingsFile, char* name, uint32_t size,
                       int32_t isDefault)
{
    try
    {
        Choice choice;
        if (!ChooseProvider(parentWindow, cipher ? CRYPTO_PROVIDER_USAGE_CIPHER : CRYPTO_PROVIDER_USAGE_SIGN,
                            name, size, choice))
        {
            return 0;
        }
        const int32_t cipherFlag = cipher ? 1 : 0;
        if (isDefault != 0)
        {
            State& state = Dispatcher();
            std::lock_guard<std::recursive_mutex> guard(state.lock);
            char* current = cipher ? state.defaultCipher : state.defaultSign;
            shlib::CopyText(current, DEFAULT_NAME_LENGTH + 1, choice.providerName.c_str());
            // The null file is not used, because the last argument 1 selects the dispatcher's own
            // settings file. The call takes the same lock again, which works because the mutex is
            // recursive.
            CPDAPI_SetCryptoProviderName(nullptr, choice.registeredName.c_str(), cipherFlag, 1);
        }
        if (!shlib::IsBlankText(settingsFile))
        {
            CPDAPI_SetCryptoProviderName(settingsFile, choice.registeredName.c_str(), cipherFlag, 0);
        }
        return 1;
    }
    catch (...)
    {
        // Exceptions end here, since the exported functions may be called from code that cannot
        // handle them; the caller sees the same 0 as for a cancelled dialog.
        dialogs::ShowCaughtException(parentWindow);
        ClearError(name, size);
        return 0;
    }
}

} // namespace

extern "C"
{

    int32_t CPDAPI_SelectCipherCryptoProvider(void* parentWindow, const char* settingsFile, char* name,
                                              uint32_t size, int32_t isDefault)
    {
        return SelectProvider(true, parentWindow, settingsFile, name, size, isDefault);
    }

    int32_t CPDAPI_SelectSignCryptoProvider(void* parentWindow, const char* settingsFile, char* name,
                                            uint32_t size, int32_t isDefault)
    {
        return SelectProvider(false, parentWindow, settingsFile, name, size, isDefault);
    }

    // The choice is only reported through the name buffer; unlike the two functions above, this
    // one writes no default and no settings file.
    int32_t CPDAPI_ConfigCryptoProviders(void* parentWindow, char* name, uint32_t size, int32_t filter)
    {
        try
        {
            Choice choice;
            return ChooseProvider(parentWindow, filter, name, size, choice) ? 1 : 0;
        }
        catch (...)
        {
            dialogs::ShowCaughtException(parentWindow);
            ClearError(name, size);
            return 0;
        }
    }

} // extern "C"
