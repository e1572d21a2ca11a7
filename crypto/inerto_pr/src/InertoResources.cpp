// The provider's resources: its message table (the catalogue entries it shares with the crypto-library
// provider) in English and Russian, and the languages of its version resource. Attached when the module
// is loaded.

#include "InertoResources.h"

#include "shlib/Cp1251Literal.h"
#include "shlib/Module.h"

namespace inerto
{
namespace
{

using shlib::Cp1251;

// Pairs message ids with format texts in two languages and hands them to the shared module code as
// one ModuleResources. The provider's load-time constructor attaches the result, and ReportMessage
// later looks a text up by id and current language and formats one value into it. Both tables list
// the same ids in the same order, so a text added to one belongs in the other too. The entries end
// in a line break, which the provider's tests do not expect in the reported text.
const shlib::TextEntry ENGLISH_MESSAGES[] = {
    {0xC00003E8, "Error\r\n"},
    {0xC00003E9, "Not defined user name\r\n"},
    {0xC00003EA, "Not defined user password\r\n"},
    {0xC00003EB, "Protection violation %x\r\n"},
    {0xC00003EC, "Wrong parameters for provider initialization function was set\r\n"},
    {0xC00003ED, "Wrong callback function address was set\r\n"},
    {0xC00003EE, "Wrong output params in callback function was set\r\n"},
    {0xC00003EF, "Wrong crypto context info\r\n"},
    {0xC00003F0, "Incorrect user identifier was received \r\n"},
    {0xC00003F1, "Key validator function is absent \r\n"},
    {0xC00003F2, "Wrong key validator function address \r\n"},
    {0xC00003F4, "Incorrect parameter type '%ld' for chiper crypto context was set \r\n"},
    {0xC00003F5, "Wrong key handler function address was set\r\n"},
    {0xC00003F6, "Key handler type '%ld' not supported\r\n"},
    {0xC00003F7, "Crypto context initialization mode '%ld' not supported\r\n"},
    {0xC00003F8, "Crypto context usage mode '%ld' not supported\r\n"},
    {MESSAGE_PARAM_NOT_SUPPORTED, "Provider parameter with identifier '%ld' not supported\r\n"},
    {0xC0000402, "Wrong initialization params for chiper crypto context was set\r\n"},
    {MESSAGE_PARAM_NOT_READABLE, "It's impossible to get parameter with identifier '%u'\r\n"},
};

// The Cp1251 template gives the texts in the one-byte Windows code page. A conversion has to match
// the English entry of the same id, because ReportMessage passes its value without regard to the
// language: a long for '%ld' under MESSAGE_PARAM_NOT_SUPPORTED, an unsigned for '%u' under
// MESSAGE_PARAM_NOT_READABLE.
const shlib::TextEntry RUSSIAN_MESSAGES[] = {
    {0xC00003E8, Cp1251<"Ошибка\r\n">},
    {0xC00003E9, Cp1251<"Не указано имя пользователя\r\n">},
    {0xC00003EA, Cp1251<"Не указан пароль пользователя\r\n">},
    {0xC00003EB, Cp1251<"Ошибка шифрования %x\r\n">},
    {0xC00003EC, Cp1251<"При инициализации провайдера указаны неверные параметры\r\n">},
    {0xC00003ED, Cp1251<"Указан неверный адрес функции обратной связи\r\n">},
    {0xC00003EE, Cp1251<"Указаны неверные параметры функции обратной связи\r\n">},
    {0xC00003EF, Cp1251<"Указан неверный описатель контекста шифрования\r\n">},
    {0xC00003F0, Cp1251<"Получен неверный идентификатор пользователя\r\n">},
    {0xC00003F1, Cp1251<"Не указана функция проверки ключа\r\n">},
    {0xC00003F2, Cp1251<"Указан неверный адрес функции проверки ключа\r\n">},
    {0xC00003F4, Cp1251<"Указан неверный тип параметра '%ld' для контекста шифрования\r\n">},
    {0xC00003F5, Cp1251<"Указан неверный адрес функции обработки ключей\r\n">},
    {0xC00003F6, Cp1251<"Функция обработки ключей типа '%ld' не поддерживается\r\n">},
    {0xC00003F7, Cp1251<"Режим инициализации контекста шифрования '%ld' не поддерживается\r\n">},
    {0xC00003F8, Cp1251<"Указанный способ использования контекста шифрования '%ld' не поддерживается\r\n">},
    {MESSAGE_PARAM_NOT_SUPPORTED,
     Cp1251<"Установка параметра с идентификатором '%ld' не поддерживается\r\n">},
    {0xC0000402, Cp1251<"Указаны неверные параметры инициализации контекста шифрования\r\n">},
    {MESSAGE_PARAM_NOT_READABLE, Cp1251<"Невозможно получить значение параметра с идентификатором '%u'\r\n">},
};

// Lives at namespace scope, so what Resources() passes on of it stays valid after the call
// returns.
constexpr shlib::EnglishAndRussianTables MESSAGE_TABLES{ENGLISH_MESSAGES, RUSSIAN_MESSAGES};

} // namespace

// Runs inside the module's load-time constructor, so it should lean on constants only: objects of
// other source files that need run-time initialisation may not be ready yet.
shlib::ModuleResources Resources()
{
    shlib::ModuleResources resources;
    resources.moduleName = "inerto_pr";
    resources.messageTables = MESSAGE_TABLES.tables;
    // Names the same two languages the message tables are written in; the tests select them as 9
    // for English and 25 for Russian.
    resources.versionLanguages = shlib::ENGLISH_AND_RUSSIAN;
    return resources;
}

} // namespace inerto
