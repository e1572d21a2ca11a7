// The dispatcher's dialog templates and dialog texts, in English and Russian (Windows-1251).

#include "DialogResources.h"

#include "DialogProtocol.h"
#include "shlib/Cp1251Literal.h"
#include "shlib/Language.h"

namespace tessan::dialogs
{
namespace
{

using shlib::Cp1251;

// Constant tables describe the dialogs in three levels: control lists, layouts that join a title
// to a control list, and templates that tie a layout to a dialog id and a language.
// DialogTemplates hands out the top level, through which the other two are reached. Message and
// file dialog texts are kept apart from the layouts and are picked by TextsFor. Russian literals
// go through Cp1251, so that they are stored in Windows-1251 whatever the encoding of the source.
const DialogControl PROVIDERS_ENGLISH[] = {
    {IDC_STATIC, ControlKind::Group, "Available crypto providers list"},
    {IDC_PROVIDER_LIST, ControlKind::ListBox, ""},
    {IDC_DEFAULT_BUTTON, ControlKind::DefaultButton, "&Select"},
    {IDC_CONFIGURE_PROVIDER, ControlKind::Button, "&Configure"},
    {IDC_ADD_PROVIDER, ControlKind::Button, "&Add new"},
    {IDC_REMOVE_PROVIDER, ControlKind::Button, "&Remove"},
    {IDC_CREATE_KEY, ControlKind::Button, "&Create key"},
    {IDC_INSTALL_CERTIFICATE, ControlKind::Button, "&Install certificate"},
    {IDC_CANCEL_BUTTON, ControlKind::Button, "&Close"},
    {IDC_PROVIDER_DESCRIPTION, ControlKind::Label, "Crypto provider description"},
};

// Holds the same ids and kinds in the same order as the English list; only the captions differ.
// The dialog code addresses controls by id alone, so a control added to one list has to be added
// to the other.
const DialogControl PROVIDERS_RUSSIAN[] = {
    {IDC_STATIC, ControlKind::Group, Cp1251<"Список установленных крипто-провайдеров">},
    {IDC_PROVIDER_LIST, ControlKind::ListBox, ""},
    {IDC_DEFAULT_BUTTON, ControlKind::DefaultButton, Cp1251<"&Выбрать">},
    {IDC_CONFIGURE_PROVIDER, ControlKind::Button, Cp1251<"&Настроить">},
    {IDC_ADD_PROVIDER, ControlKind::Button, Cp1251<"&Добавить новый">},
    {IDC_REMOVE_PROVIDER, ControlKind::Button, Cp1251<"&Удалить">},
    {IDC_CREATE_KEY, ControlKind::Button, Cp1251<"&Создать ключ">},
    {IDC_INSTALL_CERTIFICATE, ControlKind::Button, Cp1251<"&Установить сертификат">},
    {IDC_CANCEL_BUTTON, ControlKind::Button, Cp1251<"&Закрыть">},
    {IDC_PROVIDER_DESCRIPTION, ControlKind::Label, Cp1251<"Описание крипто-провайдера">},
};

// Only the section name can be typed. The title and both paths are read-only and change through
// the two "..." buttons, which are told apart by their ids; AddProviderDialog relies on this when
// it takes a non-blank module path for a loaded module. The captions share IDC_STATIC because no
// code addresses them.
const DialogControl ADD_ENGLISH[] = {
    {IDC_STATIC, ControlKind::Label, "Name"},
    {IDC_SECTION_NAME, ControlKind::Edit, ""},
    {IDC_STATIC, ControlKind::Label, "Description"},
    {IDC_PROVIDER_TITLE, ControlKind::ReadOnlyEdit, ""},
    {IDC_STATIC, ControlKind::Label, "Provider DLL module name"},
    {IDC_MODULE_PATH, ControlKind::ReadOnlyEdit, ""},
    {IDC_CHOOSE_MODULE, ControlKind::Button, "..."},
    {IDC_STATIC, ControlKind::Label, "Provider settings INI-file name"},
    {IDC_SETTINGS_PATH, ControlKind::ReadOnlyEdit, ""},
    {IDC_CHOOSE_SETTINGS, ControlKind::Button, "..."},
    {IDC_DEFAULT_BUTTON, ControlKind::DefaultButton, "&Add"},
    {IDC_CANCEL_BUTTON, ControlKind::Button, "&Cancel"},
};

// Mirrors ADD_ENGLISH control by control. The edits start empty in both languages, since OnInit
// supplies their texts.
const DialogControl ADD_RUSSIAN[] = {
    {IDC_STATIC, ControlKind::Label, Cp1251<"Название">},
    {IDC_SECTION_NAME, ControlKind::Edit, ""},
    {IDC_STATIC, ControlKind::Label, Cp1251<"Описание">},
    {IDC_PROVIDER_TITLE, ControlKind::ReadOnlyEdit, ""},
    {IDC_STATIC, ControlKind::Label, Cp1251<"Файл исполняемого модуля">},
    {IDC_MODULE_PATH, ControlKind::ReadOnlyEdit, ""},
    {IDC_CHOOSE_MODULE, ControlKind::Button, "..."},
    {IDC_STATIC, ControlKind::Label, Cp1251<"Файл настроек крипто-провайдера">},
    {IDC_SETTINGS_PATH, ControlKind::ReadOnlyEdit, ""},
    {IDC_CHOOSE_SETTINGS, ControlKind::Button, "..."},
    {IDC_DEFAULT_BUTTON, ControlKind::DefaultButton, Cp1251<"&Добавить">},
    {IDC_CANCEL_BUTTON, ControlKind::Button, Cp1251<"&Отмена">},
};

// Unlike the paths of the add dialog, the certificate path is an ordinary edit, so
// CertificateDialog also handles its change notification and cuts what is typed. The list does not
// say which storage is checked at the start; OnInit does that.
const DialogControl CERTIFICATE_ENGLISH[] = {
    {IDC_STATIC, ControlKind::Group, "Select key pair storage:"},
    {IDC_JACARTA, ControlKind::RadioButton, "JaCarta"},
    {IDC_ETOKEN, ControlKind::RadioButton, "eToken"},
    {IDC_STANDARD_STORAGE, ControlKind::RadioButton, "Standard Key Storage"},
    {IDC_STATIC, ControlKind::Label, "Choose certificate:"},
    {IDC_CERTIFICATE_PATH, ControlKind::Edit, ""},
    {IDC_CHOOSE_CERTIFICATE, ControlKind::Button, "Select"},
    {IDC_DEFAULT_BUTTON, ControlKind::DefaultButton, "Install"},
    {IDC_CANCEL_BUTTON, ControlKind::Button, "Cancel"},
};

// The storage names are the same in both languages; the ids must match the English list, because
// Check derives the storage kind from them.
const DialogControl CERTIFICATE_RUSSIAN[] = {
    {IDC_STATIC, ControlKind::Group, Cp1251<"Укажите носитель ключевой пары:">},
    {IDC_JACARTA, ControlKind::RadioButton, "JaCarta"},
    {IDC_ETOKEN, ControlKind::RadioButton, "eToken"},
    {IDC_STANDARD_STORAGE, ControlKind::RadioButton, "Standard Key Storage"},
    {IDC_STATIC, ControlKind::Label, Cp1251<"Укажите файл сертификата:">},
    {IDC_CERTIFICATE_PATH, ControlKind::Edit, ""},
    {IDC_CHOOSE_CERTIFICATE, ControlKind::Button, Cp1251<"Выбрать">},
    {IDC_DEFAULT_BUTTON, ControlKind::DefaultButton, Cp1251<"Установить">},
    {IDC_CANCEL_BUTTON, ControlKind::Button, Cp1251<"Отмена">},
};

// Each dialog takes two neighbouring entries, English first. TEMPLATES refers to them by position:
// the certificate dialog, third in order, has entries 4 and 5. Inserting a pair anywhere but at
// the end therefore means renumbering the templates below.
const DialogLayout LAYOUTS[] = {
    {"Cryptographic providers", PROVIDERS_ENGLISH},    {Cp1251<"Крипто-провайдеры">, PROVIDERS_RUSSIAN},
    {"Add new crypto provider", ADD_ENGLISH},          {Cp1251<"Добавление крипто-провайдера">, ADD_RUSSIAN},
    {"Certificate installation", CERTIFICATE_ENGLISH}, {Cp1251<"Установка сертификата">, CERTIFICATE_RUSSIAN},
};

// One entry for each pair of dialog and language. Both languages of a dialog share its id, so
// ShowDialog passes only the id and leaves the choice to the language it sends along. The entries
// hold pointers into LAYOUTS, which therefore has to live as long as they do.
const shlib::DialogTemplate TEMPLATES[] = {
    {nullptr, PROVIDERS_DIALOG, shlib::LANGID_ENGLISH, &LAYOUTS[0]},
    {nullptr, PROVIDERS_DIALOG, shlib::LANGID_RUSSIAN, &LAYOUTS[1]},
    {nullptr, ADD_PROVIDER_DIALOG, shlib::LANGID_ENGLISH, &LAYOUTS[2]},
    {nullptr, ADD_PROVIDER_DIALOG, shlib::LANGID_RUSSIAN, &LAYOUTS[3]},
    {nullptr, CERTIFICATE_DIALOG, shlib::LANGID_ENGLISH, &LAYOUTS[4]},
    {nullptr, CERTIFICATE_DIALOG, shlib::LANGID_RUSSIAN, &LAYOUTS[5]},
};

// The file dialog texts of the add dialog and the message texts of the add and remove steps are the
// same in both languages.
const DialogTexts ENGLISH = {
    "Attention",
    "Select DLL module for crypto provider ",
    Cp1251<"*.dll - файлы динамически загружаемых библиотек">,
    "*.dll",
    "Select settings file name for crypto-provider",
    Cp1251<"*.ini - файлы настроек">,
    "*.ini",
    "Can't load crypto-provider module. Probably file \"%s\" is not crypto-provider module",
    "Add new crypto-provider",
    "Can't add crypto-provider: not set crypto provider section name",
    "Can't add crypto-provider, such provider already exist: name \"%s\",\n description [%s],\n use as %s",
    "sign crypto provider",
    "cipher crypto provider",
    "cipher and sign crypto provider",
    "Are you really want to delete crypto provider  \"%s\"?",
    Cp1251<"Генерация ключевой пары и сертификата">,
    "Select certificate file",
    "Certificate Files",
    "*.cer",
    "Select certificate file",
    "Error",
    "Certificate installed successfully",
    "Certificate installation",
};

// Starts as a copy of ENGLISH and replaces five texts, so a text added to DialogTexts appears in
// English here until it is assigned below. ENGLISH must stay above this definition in the same
// file, because the copy is made during initialization, which follows the order of definition. The
// lambda is called at once, which lets the finished object be const.
const DialogTexts RUSSIAN = []
{
    DialogTexts texts = ENGLISH;
    // Texts not assigned here, such as the name of the certificate file filter, read the same in
    // both languages.
    texts.chooseCertificateTitle = Cp1251<"Выберите сертификат">;
    texts.noCertificateFile = Cp1251<"Выберите файл сертификата">;
    texts.errorCaption = Cp1251<"Ошибка">;
    texts.certificateInstalled = Cp1251<"Установка сертификата прошла успешно">;
    texts.certificateCaption = Cp1251<"Установка сертификата">;
    return texts;
}();

} // namespace

const DialogTexts& TextsFor(uint16_t languageId)
{
    // Any language other than Russian falls back to English, so there is always a full set of
    // texts. The reference is to a constant with static lifetime, and callers may hold it while a
    // dialog runs.
    return languageId == shlib::LANG_RUSSIAN ? RUSSIAN : ENGLISH;
}

std::span<const shlib::DialogTemplate> DialogTemplates()
{
    // A view of the six static entries, not a copy; it stays valid for as long as the module is
    // loaded.
    return TEMPLATES;
}

} // namespace tessan::dialogs
