// The dispatcher's resources: its string table (the loader's and the registry's texts) in English and
// Russian, its dialog templates, and the languages of its version resource. Attached when the library
// is loaded.

#include <cstdarg>
#include <cstdio>

#include "DialogResources.h"
#include "Dispatcher.h"
#include "shlib/Cp1251Literal.h"
#include "shlib/Module.h"
#include "shlib/Text.h"

namespace tessan
{
namespace
{

using shlib::Cp1251;

const shlib::TextEntry ENGLISH_STRINGS[] = {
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

const shlib::TextEntry RUSSIAN_STRINGS[] = {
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

constexpr shlib::EnglishAndRussianTables STRING_TABLES{ENGLISH_STRINGS, RUSSIAN_STRINGS};

shlib::ModuleResources Resources()
{
    shlib::ModuleResources resources;
    resources.moduleName = "tessan";
    resources.stringTables = STRING_TABLES.tables;
    resources.dialogs = dialogs::DialogTemplates();
    resources.versionLanguages = shlib::ENGLISH_AND_RUSSIAN;
    return resources;
}

// Dialogs and message boxes through VCtrls when it is loaded, looked up at every call; windows centred
// on the desktop.
constexpr shlib::ModuleProfile PROFILE{.dialogsThroughVCtrls = true,
                                       .messageBoxThroughVCtrls = true,
                                       .keepVCtrls = false,
                                       .centre = shlib::CentreMode::Desktop};

// The library's resources are the module's from the moment it is loaded.
__attribute__((constructor)) void AttachResources()
{
    shlib::ThisModule().Attach(Resources(), PROFILE);
}

} // namespace

void ReportString(char* errorText, uint32_t errorSize, uint32_t id, ...)
{
    if (errorText == nullptr || errorSize == 0)
    {
        return;
    }
    const shlib::LanguageTriple language = shlib::ThisModule().Language();
    char format[shlib::FORMAT_SCRATCH_LENGTH + 1];
    shlib::ThisModule().TextById(id, format, sizeof format, language.languageId, language.subLanguageId,
                                 language.dialectId);
    va_list args;
    va_start(args, id);
    shlib::FormatToBufferV(errorText, errorSize, format, args);
    va_end(args);
}

} // namespace tessan
