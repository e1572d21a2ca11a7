/*
 * Removes and prints the values of a permitted tag and finds tags by number in a list, the first
 * match winning.
 */
#include "Containers/PermittedTag.h"

#include "NameTables/KernelStrings.h"

#include <algorithm>

namespace TS
{
bool CPermittedTag::RemoveValue(uint32_t value)
{
    const auto before = m_values.size();
    // Drops every copy of the value and keeps the others in order.
    m_values.erase(std::remove(m_values.begin(), m_values.end(), value), m_values.end());
    return m_values.size() != before;
}

std::string CPermittedTag::Text() const
{
    // Tag 5 with values 1 and 2 reads 5:1,2.
    return std::to_string(m_tag) + ":" +
           Join(m_values, ",", [](uint32_t value) { return std::to_string(value); });
}

const CPermsTag* FindPermsTag(const std::vector<CPermsTag>& tags, uint32_t tagId)
{
    const auto found =
        std::find_if(tags.begin(), tags.end(), [tagId](const CPermsTag& t) { return t.tagId == tagId; });
    // Points into the caller's vector, so it is invalid once that reallocates.
    return found == tags.end() ? nullptr : &*found;
}

const CPermittedTag* FindPermittedTag(const std::vector<CPermittedTag>& tags, uint32_t tag)
{
    const auto found =
        std::find_if(tags.begin(), tags.end(), [tag](const CPermittedTag& t) { return t.GetTag() == tag; });
    return found == tags.end() ? nullptr : &*found;
}
} // namespace TS
