// Comparison of parameter descriptions.

#include "Descriptors.h"

#include <algorithm>
#include <cstring>

namespace
{
// Byte comparison of two texts, a shorter one being the smaller on equal common bytes.
int CompareText(const std::string& own, const std::string& other)
{
    const std::size_t common = std::min(own.size(), other.size());
    for (std::size_t i = 0; i < common; ++i)
    {
        // Compared as unsigned, so byte 0xE0 counts as 224 and sorts after 'A' (65); as a signed
        // char it would be -32 and sort before it.
        const int difference = static_cast<unsigned char>(own[i]) - static_cast<unsigned char>(other[i]);
        if (difference != 0)
            return difference < 0 ? -1 : 1;
    }
    if (own.size() == other.size())
        return 0;
    return own.size() < other.size() ? -1 : 1;
}
} // namespace

// Compares enum texts only between names of the same language; the first differing pair, in the
// order of this object's names, decides. Thus 0 also results when no language is shared.
int PARAMS_DESC::CompareEnumDesc(const PARAMS_DESC& other) const
{
    if (other.names.empty())
        return 0;
    for (const PARAM_NAME& mine : names)
        for (const PARAM_NAME& theirs : other.names)
        {
            if (theirs.lang != mine.lang)
                continue;
            const int result = CompareText(mine.enum_text, theirs.enum_text);
            if (result != 0)
                return result;
        }
    return 0;
}
