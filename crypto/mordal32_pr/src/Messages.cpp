// The provider's message texts by id.

#include "Messages.h"

namespace mordal32_pr
{

std::string MessageText(uint32_t id, const shlib::LanguageTriple& language)
{
    char text[shlib::FORMAT_SCRATCH_LENGTH + 1];
    shlib::ThisModule().TextById(id, text, sizeof text, language.languageId, language.subLanguageId,
                                 language.dialectId);
    return text;
}

} // namespace mordal32_pr
