// The provider's message texts by id.

#include "Messages.h"

namespace mordal32_pr
{

std::string MessageText(uint32_t id, const crypto_ui::LanguageTriple& language)
{
    char text[crypto_ui::FORMAT_SCRATCH_LENGTH + 1];
    crypto_ui::ThisModule().TextById(id, text, sizeof text, language.languageId, language.subLanguageId,
                                     language.dialectId);
    return text;
}

} // namespace mordal32_pr
