#pragma once
// The provider's error texts: a message-table text in a given language, formatted with its values and
// written through the error-buffer rule (nothing for a null buffer or a size of 0).

#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto_ui/Language.h"
#include "crypto_ui/Module.h"
#include "crypto_ui/Text.h"

namespace mordal32_pr
{

// The message-table text of the id in the language.
std::string MessageText(uint32_t id, const crypto_ui::LanguageTriple& language);

// The module's current language.
inline crypto_ui::LanguageTriple ModuleLanguage()
{
    return crypto_ui::ThisModule().Language();
}

// Writes the text of the id, formatted with the values, into the error buffer.
template <typename... Values>
void Report(char* errorText, uint32_t errorSize, const crypto_ui::LanguageTriple& language, uint32_t id,
            Values... values)
{
    if (errorText == nullptr || errorSize == 0)
    {
        return;
    }
    const std::string format = MessageText(id, language);
    if constexpr (sizeof...(Values) == 0)
    {
        crypto_ui::CopyText(errorText, errorSize, format.c_str());
    }
    else
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        crypto_ui::FormatToBuffer(errorText, errorSize, format.c_str(), values...);
#pragma GCC diagnostic pop
    }
}

} // namespace mordal32_pr
