// The crypto-library provider's message table in English and Russian, and its dialog templates. Texts end in
// CR LF as stored; the module drops the line end when it reads them.

#include "ProviderResources.h"

#include "DialogProtocol.h"

#include "shlib/Cp1251Literal.h"
#include "shlib/Module.h"

namespace mordal32_pr
{
namespace
{

using shlib::Cp1251;

// Supplies the module's texts and dialog templates, bundled by Resources() for AttachProvider to
// hand to the module at load time. Two tables hold the same ids, one per language, and
// MESSAGE_TABLES joins them. At run time MessageText looks a text up by id and language, and
// Report uses it as a printf format when values are given or copies it unchanged when there are
// none. A placeholder therefore has to fit the type that callers pass: SetKeyHandler passes a long
// for "%ld", so type 9 reads "Key handler type '9' not supported".
const shlib::TextEntry ENGLISH_MESSAGES[] = {
    {MSG_ERROR, "Error\r\n"},
    {MSG_NO_USER_NAME, "Not defined user name\r\n"},
    {MSG_NO_PASSWORD, "Not defined user password\r\n"},
    {MSG_PROTECTION_VIOLATION, "Protection violation %x\r\n"},
    {MSG_WRONG_INIT_PARAMETERS, "Wrong parameters for provider initialization function was set\r\n"},
    {MSG_WRONG_CALLBACK, "Wrong callback function address was set\r\n"},
    {MSG_WRONG_CALLBACK_OUTPUT, "Wrong output params in callback function was set\r\n"},
    {MSG_WRONG_CONTEXT, "Wrong crypto context info\r\n"},
    {MSG_WRONG_USER_ID, "Incorrect user identifier was received \r\n"},
    {MSG_NO_VALIDATOR, "Key validator function is absent \r\n"},
    {MSG_WRONG_VALIDATOR, "Wrong key validator function address \r\n"},
    {MSG_CONTEXT_PARAM_NOT_SUPPORTED,
     "Incorrect parameter type '%ld' for chiper crypto context was set \r\n"},
    {MSG_WRONG_KEY_HANDLER, "Wrong key handler function address was set\r\n"},
    {MSG_KEY_HANDLER_TYPE, "Key handler type '%ld' not supported\r\n"},
    {MSG_CREDENTIAL_SOURCE, "Crypto context initialization mode '%ld' not supported\r\n"},
    {MSG_CONTEXT_USAGE, "Crypto context usage mode '%ld' not supported\r\n"},
    {MSG_PROVIDER_PARAM_NOT_SUPPORTED, "Provider parameter with identifier '%ld' not supported\r\n"},
    {MSG_NO_TARGET_SERVER, "Not defined target server\r\n"},
    {MSG_KEY_FILE_FILTER, "*.txk - files with keys|*.txk|*.* - all files|*.*|\r\n"},
    {MSG_SELECT_PUBLIC_KEYS, "Select file with public keys\r\n"},
    {MSG_SELECT_SECRET_KEYS, "Select file with secret keys\r\n"},
    {MSG_NO_SECRET_KEYS_FILE, "File with secret keys not selected\r\n"},
    {MSG_SECRET_KEYS_FILE_MISSING, "Selected file with secret keys not exist\r\n"},
    {MSG_NO_PUBLIC_KEYS_FILE, "File with public keys not selected\r\n"},
    {MSG_PUBLIC_KEYS_FILE_MISSING, "Selected file with public keys not exist\r\n"},
    {MSG_WRONG_CREDENTIALS_RECORD, "Wrong initialization params for chiper crypto context was set\r\n"},
    {MSG_PROVIDER_PARAM_NOT_READABLE, "It's impossible to get parameter with identifier '%u'\r\n"},
    {MSG_WRONG_LOGIN, "Wrong login or password\r\n"},
    {MSG_KEY_NOT_FOUND, "User or server key not found\r\n"},
    {MSG_KEY_BASE_NOT_FOUND, "Key base not found\r\n"},
    {MSG_KEY_BASE_IO, "IO error when try to access key base file\r\n"},
    {MSG_KEY_BASE_NAME, "Invalid key base name was set\r\n"},
    {MSG_INVALID_KEY, "Invalid key in key base\r\n"},
    {MSG_EDIT_OPEN, "Can't open file #%s# for edit\r\n"},
    {MSG_EDIT_SIZE, "Can't get information about size for file #%s#\r\n"},
    {MSG_EDIT_MEMORY, "Memory allocation error occur when edit file #%s#\r\n"},
    {MSG_EDIT_FAILED, "Error occur when edit file #%s#\r\n"},
    {MSG_EDIT_FORMAT, "Wrong format of file #%s#\r\n"},
    {MSG_LOAD_LIBRARY, "Failed to load library %s\r\n"},
    {MSG_GET_PASSWORD, "Failed to get password: %s\r\n"},
    {MSG_LIBRARY_INTERNAL, "Internal error in crypto library\r\n"},
};

// Carries the same ids as the English table, with the same placeholders in each text, because a
// caller passes its values without knowing which language will be chosen. A new id belongs in both
// tables, and a changed placeholder must change in both and at the calls. Cp1251 takes each text
// as a template argument, so the literal is fixed at compile time. In the file filter, bars
// separate descriptions from patterns: only the descriptions are translated, while "*.txk" and
// "*.*" stay as they are, and the closing bar is part of the format.
const shlib::TextEntry RUSSIAN_MESSAGES[] = {
    {MSG_ERROR, Cp1251<"Ошибка\r\n">},
    {MSG_NO_USER_NAME, Cp1251<"Не указано имя пользователя\r\n">},
    {MSG_NO_PASSWORD, Cp1251<"Не указан пароль пользователя\r\n">},
    {MSG_PROTECTION_VIOLATION, Cp1251<"Ошибка шифрования %x\r\n">},
    {MSG_WRONG_INIT_PARAMETERS, Cp1251<"При инициализации провайдера указаны неверные параметры\r\n">},
    {MSG_WRONG_CALLBACK, Cp1251<"Указан неверный адрес функции обратной связи\r\n">},
    {MSG_WRONG_CALLBACK_OUTPUT, Cp1251<"Указаны неверные параметры функции обратной связи\r\n">},
    {MSG_WRONG_CONTEXT, Cp1251<"Указан неверный описатель контекста шифрования\r\n">},
    {MSG_WRONG_USER_ID, Cp1251<"Получен неверный идентификатор пользователя\r\n">},
    {MSG_NO_VALIDATOR, Cp1251<"Не указана функция проверки ключа\r\n">},
    {MSG_WRONG_VALIDATOR, Cp1251<"Указан неверный адрес функции проверки ключа\r\n">},
    {MSG_CONTEXT_PARAM_NOT_SUPPORTED,
     Cp1251<"Указан неверный тип параметра '%ld' для контекста шифрования\r\n">},
    {MSG_WRONG_KEY_HANDLER, Cp1251<"Указан неверный адрес функции обработки ключей\r\n">},
    {MSG_KEY_HANDLER_TYPE, Cp1251<"Функция обработки ключей типа '%ld' не поддерживается\r\n">},
    {MSG_CREDENTIAL_SOURCE, Cp1251<"Режим инициализации контекста шифрования '%ld' не поддерживается\r\n">},
    {MSG_CONTEXT_USAGE,
     Cp1251<"Указанный способ использования контекста шифрования '%ld' не поддерживается\r\n">},
    {MSG_PROVIDER_PARAM_NOT_SUPPORTED,
     Cp1251<"Установка параметра с идентификатором '%ld' не поддерживается\r\n">},
    {MSG_NO_TARGET_SERVER, Cp1251<"Не указан сервер для установления соединения\r\n">},
    {MSG_KEY_FILE_FILTER, Cp1251<"*.txk - файлы ключей|*.txk|*.* - все файлы|*.*|\r\n">},
    {MSG_SELECT_PUBLIC_KEYS, Cp1251<"Укажите имя файла с публичными ключами\r\n">},
    {MSG_SELECT_SECRET_KEYS, Cp1251<"Укажите имя файла с секретными ключами\r\n">},
    {MSG_NO_SECRET_KEYS_FILE, Cp1251<"Не указано имя файла с секретными ключами\r\n">},
    {MSG_SECRET_KEYS_FILE_MISSING, Cp1251<"Указанный файл с секретными ключами не существует\r\n">},
    {MSG_NO_PUBLIC_KEYS_FILE, Cp1251<"Не указано имя файла с публичными ключами\r\n">},
    {MSG_PUBLIC_KEYS_FILE_MISSING, Cp1251<"Указанный файл с публичными ключами не существует\r\n">},
    {MSG_WRONG_CREDENTIALS_RECORD,
     Cp1251<"Указаны неверные параметры инициализации контекста шифрования\r\n">},
    {MSG_PROVIDER_PARAM_NOT_READABLE,
     Cp1251<"Невозможно получить значение параметра с идентификатором '%u'\r\n">},
    {MSG_WRONG_LOGIN, Cp1251<"Введен неправильный логин или пароль\r\n">},
    {MSG_KEY_NOT_FOUND, Cp1251<"Ключ сервера или пользователя не найден\r\n">},
    {MSG_KEY_BASE_NOT_FOUND, Cp1251<"Файл с ключами не найден\r\n">},
    {MSG_KEY_BASE_IO, Cp1251<"Ошибка ввода-вывода при обращении к файлу с ключами\r\n">},
    {MSG_KEY_BASE_NAME, Cp1251<"Указано неверное имя файла с ключами\r\n">},
    {MSG_INVALID_KEY, Cp1251<"Неверный ключ в файле с ключами\r\n">},
    {MSG_EDIT_OPEN, Cp1251<"Не удалось открыть файл #%s# для редактирования\r\n">},
    {MSG_EDIT_SIZE, Cp1251<"Не удалось получить информацию о размере файла #%s#\r\n">},
    {MSG_EDIT_MEMORY, Cp1251<"Ошибка выделения памяти при редактировании файла #%s#\r\n">},
    {MSG_EDIT_FAILED, Cp1251<"Ошибка при редактировании файла #%s#\r\n">},
    {MSG_EDIT_FORMAT, Cp1251<"Неверный формат файла #%s#\r\n">},
    {MSG_LOAD_LIBRARY, Cp1251<"Невозможно загрузить библиотеку %s\r\n">},
    {MSG_GET_PASSWORD, Cp1251<"Ошибка получения пароля: %s\r\n">},
    {MSG_LIBRARY_INTERNAL, Cp1251<"Внутренняя ошибка библиотеки СКЗИ\r\n">},
};

// Binds each table to its language by position, English first and Russian second; swapping the
// arguments would serve each language the other's texts. Both arrays have static storage, so
// references to them hold for as long as the module is loaded.
constexpr shlib::EnglishAndRussianTables MESSAGE_TABLES{ENGLISH_MESSAGES, RUSSIAN_MESSAGES};

} // namespace

// Gathers everything the module needs to know about itself into one value. It is called from
// AttachProvider, a constructor function that runs while the module is being loaded, so whatever
// is added here must not rely on CPAPI_InitializeLib having run or on a language having been set
// by the dispatcher.
shlib::ModuleResources Resources()
{
    shlib::ModuleResources resources;
    resources.moduleName = "mordal32_pr";
    resources.messageTables = MESSAGE_TABLES.tables;
    // The templates are built by the dialog code; this function only passes them on, so changes to
    // a dialog's layout do not belong here.
    resources.dialogs = dialogs::DialogTemplates();
    // Names the same two languages as the tables above. A further language would need its own
    // message table as well as a place in this list.
    resources.versionLanguages = shlib::ENGLISH_AND_RUSSIAN;
    return resources;
}

} // namespace mordal32_pr
