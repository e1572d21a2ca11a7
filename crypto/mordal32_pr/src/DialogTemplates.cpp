// The templates of the settings dialog and the log-in dialog, English and Russian.

#include "DialogProtocol.h"
#include "shlib/Cp1251Literal.h"
#include "shlib/Language.h"

namespace mordal32_pr::dialogs
{
namespace
{

using shlib::Cp1251;

// Holds the layouts of both dialogs as constant tables, one control list per dialog and language.
// A template row ties a dialog number and a language to a layout, and a layout ties a caption to
// its control list; DialogTemplates hands out the rows. The dialog code addresses controls by IDC_
// number, so both languages of a dialog must carry the same numbers and differ only in their
// texts.
const DialogControl SETTINGS_ENGLISH[] = {
    {IDC_STATIC, ControlKind::Label, "Current configuration file"},
    {IDC_CONFIGURATION_FILE, ControlKind::ReadOnlyEdit, ""},
    {IDC_STATIC, ControlKind::Label, "Public keys file"},
    {IDC_PUBLIC_KEYS, ControlKind::Edit, ""},
    {IDC_CHOOSE_PUBLIC_KEYS, ControlKind::Button, "..."},
    {IDC_STATIC, ControlKind::Label, "Secret keys file"},
    {IDC_SECRET_KEYS, ControlKind::Edit, ""},
    {IDC_CHOOSE_SECRET_KEYS, ControlKind::Button, "..."},
    {IDC_OK, ControlKind::DefaultButton, "Save"},
    {IDC_CANCEL, ControlKind::Button, "Cancel"},
};

// Russian texts go through Cp1251 because the dialogs keep their texts in Windows-1251, whatever
// the encoding of this source.
const DialogControl SETTINGS_RUSSIAN[] = {
    {IDC_STATIC, ControlKind::Label, Cp1251<"Используемый файл настроек">},
    {IDC_CONFIGURATION_FILE, ControlKind::ReadOnlyEdit, ""},
    {IDC_STATIC, ControlKind::Label, Cp1251<"Файл с публичными ключами">},
    {IDC_PUBLIC_KEYS, ControlKind::Edit, ""},
    {IDC_CHOOSE_PUBLIC_KEYS, ControlKind::Button, "..."},
    {IDC_STATIC, ControlKind::Label, Cp1251<"Файл с секретными ключами">},
    {IDC_SECRET_KEYS, ControlKind::Edit, ""},
    {IDC_CHOOSE_SECRET_KEYS, ControlKind::Button, "..."},
    {IDC_OK, ControlKind::DefaultButton, Cp1251<"Сохранить">},
    {IDC_CANCEL, ControlKind::Button, Cp1251<"Отмена">},
};

// Edits and the combo box start empty here; LoginDialog fills them when the dialog opens.
const DialogControl LOGIN_ENGLISH[] = {
    {IDC_STATIC, ControlKind::Label, "Target server name"},
    {IDC_SERVER_NAME, ControlKind::SortedComboBox, ""},
    {IDC_STATIC, ControlKind::Label, "Enter name:"},
    {IDC_USER_NAME, ControlKind::Edit, ""},
    {IDC_STATIC, ControlKind::Label, "Enter password:"},
    {IDC_PASSWORD, ControlKind::PasswordEdit, ""},
    {IDC_OK, ControlKind::DefaultButton, "OK"},
    {IDC_CANCEL, ControlKind::Button, "Cancel"},
};

const DialogControl LOGIN_RUSSIAN[] = {
    {IDC_STATIC, ControlKind::Label, Cp1251<"Имя сервера назначения">},
    {IDC_SERVER_NAME, ControlKind::SortedComboBox, ""},
    {IDC_STATIC, ControlKind::Label, Cp1251<"Введите имя:">},
    {IDC_USER_NAME, ControlKind::Edit, ""},
    {IDC_STATIC, ControlKind::Label, Cp1251<"Введите пароль:">},
    {IDC_PASSWORD, ControlKind::PasswordEdit, ""},
    {IDC_OK, ControlKind::DefaultButton, Cp1251<"Ввод">},
    {IDC_CANCEL, ControlKind::Button, Cp1251<"Отмена">},
};

// The order matters: TEMPLATES refers to these rows by index, so a row inserted in the middle
// would give the dialogs after it a wrong layout.
const DialogLayout LAYOUTS[] = {
    {"Current settings", SETTINGS_ENGLISH},
    {Cp1251<"Текущие настройки ">, SETTINGS_RUSSIAN},
    {"User identification", LOGIN_ENGLISH},
    {Cp1251<"Идентификация пользователя">, LOGIN_RUSSIAN},
};

constexpr uint16_t ENGLISH = shlib::LANGID_ENGLISH;
constexpr uint16_t RUSSIAN = shlib::LANGID_RUSSIAN;

// A further language needs a control list, a layout and a row here.
const shlib::DialogTemplate TEMPLATES[] = {
    {nullptr, SETTINGS_DIALOG, ENGLISH, &LAYOUTS[0]},
    {nullptr, SETTINGS_DIALOG, RUSSIAN, &LAYOUTS[1]},
    {nullptr, LOGIN_DIALOG, ENGLISH, &LAYOUTS[2]},
    {nullptr, LOGIN_DIALOG, RUSSIAN, &LAYOUTS[3]},
};

} // namespace

std::span<const shlib::DialogTemplate> DialogTemplates()
{
    // The span takes its length from the array, so a new row is included without a change here.
    // The array has static storage, so the span stays valid after the call.
    return TEMPLATES;
}

} // namespace mordal32_pr::dialogs
