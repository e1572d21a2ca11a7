#pragma once
// The dispatcher's dialogs as plain models: the providers dialog, the add dialog and the certificate
// dialog. Each keeps what it shows in a DialogView and acts on the messages of DialogProtocol.h, which
// the UI host sends to its procedure. The procedure of each dialog finds the model that is running;
// one dialog of each kind is open at a time (the providers dialog may open the other two).

#include <cstdint>
#include <string>
#include <vector>

#include "DialogProtocol.h"
#include "DialogResources.h"
#include "shlib/UiHost.h"
#include "tessan/Tessan.h"

namespace tessan::dialogs
{

class DialogModel
{
public:
    virtual ~DialogModel() = default;

    // One message from the host; its answer.
    intptr_t Handle(shlib::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    const DialogView& View() const { return m_view; }
    // The end value, or IDCANCEL when the dialog never ended (not shown, or the host gave up on it).
    intptr_t Result() const { return m_view.ended ? m_view.endValue : shlib::IDCANCEL; }

protected:
    virtual void OnInit() = 0;
    virtual void OnCommand(int controlId, uint16_t notification, intptr_t lParam) = 0;
    virtual void OnClose() { End(shlib::IDCANCEL); }

    void End(intptr_t value);
    void Enable(int controlId, bool enable);
    void SetText(int controlId, std::string text);
    const std::string& Text(int controlId) const;
    shlib::WindowHandle Window() const { return m_window; }
    const DialogTexts& Texts() const;
    int MessageBox(const char* text, const char* caption, uint32_t style);
    // The file dialog with one filter; true when a file was chosen (its path then in path).
    bool ChooseFile(const char* title, const char* filterName, const char* pattern, std::string& path);
    // What a certificate installation shows: success, or the provider's text when it gave one.
    void ReportInstallation(int32_t result, const char* errorText);

    DialogView m_view;

private:
    shlib::WindowHandle m_window = nullptr;
};

// Shows the exception being handled (inside a catch block) in a message box over the window, under the
// dialogs' error caption: how the dialogs report a failure that has no error buffer to go to.
void ShowCaughtException(shlib::WindowHandle window) noexcept;

// Shows a dialog template in the dispatcher's language with the procedure; the host's answer.
intptr_t ShowDialog(uint16_t templateId, shlib::DialogProc procedure, void* parent);

// Runs a model as the dialog of its template; the model's result.
template <class Model> intptr_t RunDialog(Model& model, uint16_t templateId, void* parent)
{
    RunActive(model, [&](shlib::DialogProc procedure) { ShowDialog(templateId, procedure, parent); });
    return model.Result();
}

// Message box styles the host interface does not name.
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;

// Capacity of the certificate path handed to a provider.
inline constexpr uint32_t CERTIFICATE_PATH_CAPACITY = 260;

// The storage kind and certificate file chosen last in the certificate dialog; a provider that installs
// without that dialog gets them.
struct CertificateChoice
{
    int32_t kind = CRYPTO_STORAGE_STANDARD_KEY_STORAGE;
    std::string path;
};
CertificateChoice& LastCertificateChoice();

class ProvidersDialog final : public DialogModel
{
public:
    // Usage filter: 1 sign providers, 2 cipher providers, any other value all. The entry whose provider
    // name equals preselect (without case) is highlighted at the start.
    ProvidersDialog(int32_t filter, std::string preselect);

    // True when the user selected a provider.
    bool Run(void* parent);
    const std::string& ChosenProviderName() const { return m_chosenProviderName; }
    const std::string& ChosenRegisteredName() const { return m_chosenRegisteredName; }

private:
    struct Selection
    {
        CryptoProviderRecord* handle = nullptr;
        std::string providerName;
        std::string registeredName;
        std::string modulePath;
        std::string settingsFile;
        bool configurable = false;
        bool createsKeys = false;
        bool installsCertificates = false;
        int32_t openContexts = 0;
    };

    void OnInit() override;
    void OnCommand(int controlId, uint16_t notification, intptr_t lParam) override;
    void OnClose() override { End(0); }

    bool Passes(int32_t usageMode) const;
    void Rebuild(int highlight);
    void Highlight(intptr_t index);
    void TakeSelection();
    void EnableButtons();
    void Select();
    void Configure();
    void Add();
    void Remove();
    void CreateKey();
    void InstallCertificate();

    int32_t m_filter;
    std::string m_preselect;
    std::vector<CryptoProviderRecord*> m_entries; // the provider of each line
    Selection m_selection;
    std::string m_chosenProviderName;
    std::string m_chosenRegisteredName;
};

class AddProviderDialog final : public DialogModel
{
public:
    AddProviderDialog() = default;
    ~AddProviderDialog() override;
    AddProviderDialog(const AddProviderDialog&) = delete;
    AddProviderDialog& operator=(const AddProviderDialog&) = delete;

    // True when a provider was added to the registry and the settings file.
    bool Run(void* parent);

private:
    void OnInit() override;
    void OnCommand(int controlId, uint16_t notification, intptr_t lParam) override;

    void EnableAdd();
    void ChooseModule();
    void ChooseSettings();
    void Add();
    void Refuse(const std::string& text);
    void Unload();

    CryptoProviderRecord m_record{}; // the module being examined
    bool m_loaded = false;
};

class CertificateDialog final : public DialogModel
{
public:
    explicit CertificateDialog(CryptoProviderRecord* provider) : m_provider(provider) {}

    // True when the certificate was installed.
    bool Run(void* parent);

private:
    void OnInit() override;
    void OnCommand(int controlId, uint16_t notification, intptr_t lParam) override;

    void Check(int controlId);
    void Install();

    CryptoProviderRecord* m_provider;
    int32_t m_kind = CRYPTO_STORAGE_STANDARD_KEY_STORAGE;
};

} // namespace tessan::dialogs
