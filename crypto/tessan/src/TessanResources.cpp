// The dispatcher's resources: its string table (the loader's and the registry's texts) in English and
// Russian, its dialog templates, and the languages of its version resource. Attached when the library
// is loaded.

#include <cstdarg>
#include <cstdio>

#include "DialogResources.h"
#include "Dispatcher.h"
#include "crypto_ui/Cp1251Literal.h"
#include "crypto_ui/Module.h"
#include "crypto_ui/Text.h"

namespace tessan
{
namespace
{

using crypto_ui::Cp1251;

const crypto_ui::TextEntry ENGLISH_STRINGS[] = {
    {STRING_CANT_ADD_PROVIDER,
     "Can't add crypto-provider. Module name \"%s\",  ini-file \"%s\", section [%s] "},
    {STRING_CANT_LOAD_MODULE, "Can't load crypto-provider module \"%s\". Error code %d"},
    {STRING_MODULE_ABSENT,
     "Wrong parameters in INI-file \"%s\". Is absent parameter \"Module\" in section [%s]"},
    {STRING_WRONG_VERSION, "Module \"%s\": protocol version %ld not supported, current protocol version %ld"},
    {STRING_WRONG_USAGE_MODE, "Module \"%s\": wrong crypto-providers usage mode %ld"},
    {STRING_MODULE_NOT_FOUND,
     "Crypto-provider \"%s\" was not found. Re-adding with the correct file path will fix problem."},
};

const crypto_ui::TextEntry RUSSIAN_STRINGS[] = {
    {STRING_CANT_ADD_PROVIDER,
     Cp1251<"Не удалось добавить крипто-провайдер. Имя модуля \"%s\", ini-файл \"%s\", секция [%s]">},
    {STRING_CANT_LOAD_MODULE, Cp1251<"Не удалось загрузить модуль крипто-провайдера \"%s\". Код ошибки %d ">},
    {STRING_MODULE_ABSENT,
     Cp1251<"Неправильные параметры в ini-файле \"%s\". Отсутствует параметр \"Module\" в секции [%s]">},
    {STRING_WRONG_VERSION,
     Cp1251<"Модуль \"%s\": версия протокола %ld не поддерживается, текущая версия протокола %ld ">},
    {STRING_WRONG_USAGE_MODE, Cp1251<"Модуль \"%s\": неправильный usage mode крипто-провайдера">},
    {STRING_MODULE_NOT_FOUND, Cp1251<"Крипто-провайдер \"%s\" не найден. Повторное добавление с установкой "
                                     "правильного пути к файлу исправит проблему.">},
};

constexpr crypto_ui::EnglishAndRussianTables STRING_TABLES{ENGLISH_STRINGS, RUSSIAN_STRINGS};

crypto_ui::ModuleResources Resources()
{
    crypto_ui::ModuleResources resources;
    resources.moduleName = "tessan";
    resources.stringTables = STRING_TABLES.tables;
    resources.dialogs = dialogs::DialogTemplates();
    resources.versionLanguages = crypto_ui::ENGLISH_AND_RUSSIAN;
    return resources;
}

// Dialogs and message boxes through VCtrls when it is loaded, looked up at every call; windows centred
// on the desktop.
constexpr crypto_ui::ModuleProfile PROFILE{.dialogsThroughVCtrls = true,
                                           .messageBoxThroughVCtrls = true,
                                           .keepVCtrls = false,
                                           .centre = crypto_ui::CentreMode::Desktop};

// The library's resources are the module's from the moment it is loaded.
__attribute__((constructor)) void AttachResources()
{
    crypto_ui::ThisModule().Attach(Resources(), PROFILE);
}

} // namespace

void ReportString(char* errorText, uint32_t errorSize, uint32_t id, ...)
{
    if (errorText == nullptr || errorSize == 0)
    {
        return;
    }
    const crypto_ui::LanguageTriple language = crypto_ui::ThisModule().Language();
    char format[crypto_ui::FORMAT_SCRATCH_LENGTH + 1];
    crypto_ui::ThisModule().TextById(id, format, sizeof format, language.languageId, language.subLanguageId,
                                     language.dialectId);
    va_list args;
    va_start(args, id);
    crypto_ui::FormatToBufferV(errorText, errorSize, format, args);
    va_end(args);
}

} // namespace tessan
