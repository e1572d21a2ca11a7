#pragma once
// The provider's error texts: a message-table text in a given language, formatted with its values and
// written through the error-buffer rule (nothing for a null buffer or a size of 0).

#include <cstddef>
#include <cstdint>
#include <string>

#include "shlib/Language.h"
#include "shlib/Module.h"
#include "shlib/Text.h"

namespace mordal32_pr
{

// The message-table text of the id in the language.
std::string MessageText(uint32_t id, const shlib::LanguageTriple& language);

// The module's current language.
inline shlib::LanguageTriple ModuleLanguage()
{
    return shlib::ThisModule().Language();
}

// Writes the text of the id, formatted with the values, into the error buffer.
template <typename... Values>
void Report(char* errorText, uint32_t errorSize, const shlib::LanguageTriple& language, uint32_t id,
            Values... values)
{
    if (errorText == nullptr || errorSize == 0)
    {
        return;
    }
    const std::string format = MessageText(id, language);
    if constexpr (sizeof...(Values) == 0)
    {
        shlib::CopyText(errorText, errorSize, format.c_str());
    }
    else
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        shlib::FormatToBuffer(errorText, errorSize, format.c_str(), values...);
#pragma GCC diagnostic pop
    }
}

} // namespace mordal32_pr
