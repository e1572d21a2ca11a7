// The special members of the descriptor structures and of the shared types, and the comparison of
// parameter descriptions.

#include "jddata/Descriptors.h"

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
        // Compared as unsigned bytes, so that bytes from 0x80 up sort after ASCII: 0xD0 against
        // 'z' gives 208 - 122 = 86 and the answer 1, where signed chars could give the opposite.
        const int difference = static_cast<unsigned char>(own[i]) - static_cast<unsigned char>(other[i]);
        if (difference != 0)
            return difference < 0 ? -1 : 1;
    }
    if (own.size() == other.size())
        return 0;
    return own.size() < other.size() ? -1 : 1;
}
} // namespace

// Compares the enum texts language by language and answers with the first difference, in the order
// of this object's names. A language present on one side only is passed over, so 0 means that no
// shared language differs, not that the descriptions are equal.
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

// The moves are noexcept, which lets std::vector move elements instead of copying them when it
// grows.
PARAMS_DESC::PARAMS_DESC() = default;
PARAMS_DESC::PARAMS_DESC(const PARAMS_DESC&) = default;
PARAMS_DESC::PARAMS_DESC(PARAMS_DESC&&) noexcept = default;
PARAMS_DESC& PARAMS_DESC::operator=(const PARAMS_DESC&) = default;
PARAMS_DESC& PARAMS_DESC::operator=(PARAMS_DESC&&) noexcept = default;
PARAMS_DESC::~PARAMS_DESC() = default;

uint64_t PARAMS_DESC::GetMaxSize()
{
    return 2423;
}

SECURITY_DESC::SECURITY_DESC() = default;
SECURITY_DESC::SECURITY_DESC(const SECURITY_DESC&) = default;
SECURITY_DESC::SECURITY_DESC(SECURITY_DESC&&) noexcept = default;
SECURITY_DESC& SECURITY_DESC::operator=(const SECURITY_DESC&) = default;
SECURITY_DESC& SECURITY_DESC::operator=(SECURITY_DESC&&) noexcept = default;
SECURITY_DESC::~SECURITY_DESC() = default;

int SECURITY_DESC::GetMaxSize()
{
    return 1644;
}

namespace vesk::data
{
// Assignment, by copy or by move, transfers nothing: the target keeps its own state and the source
// is untouched. The same holds for ParamsIndexBind below.
SessionState& SessionState::operator=(const SessionState&)
{
    return *this;
}
SessionState& SessionState::operator=(SessionState&&) noexcept
{
    return *this;
}
ParamsIndexBind& ParamsIndexBind::operator=(const ParamsIndexBind&)
{
    return *this;
}
ParamsIndexBind& ParamsIndexBind::operator=(ParamsIndexBind&&) noexcept
{
    return *this;
}
} // namespace vesk::data

namespace JdDataIFaces
{
IJdDataInterface::IJdDataInterface() = default;
IJdDataInterface::IJdDataInterface(const IJdDataInterface&) = default;
// The base part keeps its own contents on assignment, so a derived class that assigns through it
// changes only what it copies itself.
IJdDataInterface& IJdDataInterface::operator=(const IJdDataInterface&)
{
    return *this;
}
IJdDataInterface::~IJdDataInterface() = default;
} // namespace JdDataIFaces
