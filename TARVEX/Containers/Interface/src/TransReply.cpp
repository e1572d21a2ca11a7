/*
 * Stores and finds the reply's texts by language, closing each non-empty one with a dot, and
 * resets a reply to its defaults.
 */
#include "Containers/TransReply.h"

namespace TS::Kernel
{
void CTransReply::SetText(Library::Lang lang, std::string text)
{
    std::string& stored = texts[lang];
    stored = std::move(text);
    if (!stored.empty() && stored.back() != '.')
        stored += '.';
}

const std::string& CTransReply::GetText(Library::Lang lang) const
{
    // A shared empty string lets a missing language be answered by reference without inserting an
    // entry.
    static const std::string empty;
    const auto found = texts.find(lang);
    return found == texts.end() ? empty : found->second;
}

void CTransReply::Reset()
{
    *this = CTransReply();
}
} // namespace TS::Kernel
