// The certificate-installation dialog: the user chooses the key pair storage and the certificate file;
// Install hands both to the provider.

#include "DialogModels.h"
#include "ProviderManagement.h"
#include "shlib/Text.h"

namespace tessan::dialogs
{

// The dialog keeps the storage kind and the path as the user changes them, and Install passes them
// to the provider given at construction. Check keeps the shown radio button and m_kind in step.
// Each install attempt with a non-blank path is also recorded in LastCertificateChoice, which
// outlives the dialog. Only a successful installation ends the dialog with 1, which Run reports as
// true.
CertificateChoice& LastCertificateChoice()
{
    static CertificateChoice choice;
    return choice;
}

bool CertificateDialog::Run(void* parent)
{
    return RunDialog(*this, CERTIFICATE_DIALOG, parent) == 1;
}

void CertificateDialog::OnInit()
{
    // Going through Check sets the button and m_kind together.
    Check(IDC_STANDARD_STORAGE);
    SetText(IDC_CERTIFICATE_PATH, "");
}

void CertificateDialog::Check(int controlId)
{
    m_view.checked = controlId;
    // Any control other than the two token buttons selects the standard storage.
    m_kind = controlId == IDC_JACARTA  ? CRYPTO_STORAGE_JACARTA
             : controlId == IDC_ETOKEN ? CRYPTO_STORAGE_ETOKEN
                                       : CRYPTO_STORAGE_STANDARD_KEY_STORAGE;
}

void CertificateDialog::OnCommand(int controlId, uint16_t notification, intptr_t lParam)
{
    if (controlId == IDC_CERTIFICATE_PATH && notification == EN_CHANGE)
    {
        // The edit holds what a path buffer of the provider can take.
        const char* text = reinterpret_cast<const char*>(lParam);
        SetText(IDC_CERTIFICATE_PATH,
                std::string(text != nullptr ? text : "").substr(0, CERTIFICATE_PATH_CAPACITY - 1));
        return;
    }
    if (notification != BN_CLICKED)
    {
        return;
    }
    switch (controlId)
    {
    case IDC_JACARTA:
    case IDC_ETOKEN:
    case IDC_STANDARD_STORAGE:
        Check(controlId);
        break;
    case IDC_CHOOSE_CERTIFICATE:
    {
        const DialogTexts& texts = Texts();
        std::string path = Text(IDC_CERTIFICATE_PATH);
        if (ChooseFile(texts.chooseCertificateTitle, texts.certificateFilterName,
                       texts.certificateFilterPattern, path))
        {
            // At most 259 characters are kept, so that Install can copy them with the terminating
            // null into its 260-byte buffer.
            SetText(IDC_CERTIFICATE_PATH, path.substr(0, CERTIFICATE_PATH_CAPACITY - 1));
        }
        break;
    }
    case IDC_DEFAULT_BUTTON:
        Install();
        break;
    case IDC_CANCEL_BUTTON:
        End(shlib::IDCANCEL);
        break;
    default:
        break;
    }
}

void CertificateDialog::Install()
{
    const DialogTexts& texts = Texts();
    // The edit holds the chosen file, or what the user typed or changed after choosing.
    const std::string& chosen = Text(IDC_CERTIFICATE_PATH);
    if (shlib::IsBlankText(chosen.c_str()))
    {
        MessageBox(texts.noCertificateFile, texts.errorCaption, shlib::MB_OK | shlib::MB_ICONERROR);
        return;
    }
    // Remembered before the attempt, so the choice is kept even when the provider fails.
    CertificateChoice& last = LastCertificateChoice();
    last.kind = m_kind;
    last.path = chosen;

    // The provider receives pointers to local copies, so whatever it writes there leaves m_kind
    // and the edit unchanged.
    int32_t kind = m_kind;
    char path[CERTIFICATE_PATH_CAPACITY];
    shlib::CopyText(path, sizeof path, chosen.c_str());
    char error[256] = "";
    const int32_t installed =
        InstallProviderCertificate(m_provider, Window(), &kind, path, sizeof path, error, sizeof error);
    // A result of 0 with an empty error text shows no message.
    ReportInstallation(installed, error);
    // After a failure the dialog stays open for another try.
    if (installed != 0)
    {
        End(1);
    }
}

} // namespace tessan::dialogs
