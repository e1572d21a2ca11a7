/*
 * Holds one transaction's texts, permission words, tags and fields in memory and searches them.
 * Every fixed-size text, the field names included, goes through one bounded copy, so it is cut to
 * its room and ends in a zero. Field values sit in buffers owned by their field and move with it.
 * Lookups scan linearly and return pointers into the field vector, which adding a field can
 * invalidate. The two functions at the end turn permission words and tags into text.
 */
#include "Containers/TransData.h"

#include "NameTables/KernelStrings.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace TS
{
namespace Kernel
{
namespace
{
// Copies at most room - 1 characters of the text, stopping at a zero byte, and terminates.
template <std::size_t N> void CopyText(char (&out)[N], std::string_view text)
{
    const std::size_t nul = text.find('\0');
    // The shortest of three lengths wins: 14 characters without a zero byte, put into a room of
    // 13, give 12.
    const std::size_t n = std::min({text.size(), nul == std::string_view::npos ? text.size() : nul, N - 1});
    // An empty view may carry a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0)
        std::memcpy(out, text.data(), n);
    // Since n is at most N - 1, at least one zero is written, and nothing of an earlier, longer
    // text remains.
    std::memset(out + n, 0, N - n);
}
} // namespace

CField::CField(const std::string& name, std::unique_ptr<uint8_t[]> value, uint64_t size, uint32_t fieldInfo)
    : m_value(std::move(value)), m_size(size), m_fieldInfo(fieldInfo)
{
    CopyText(m_name, name);
}

// make_unique zeroes the buffer, so the extra byte is already the terminator; m_size leaves it
// out.
CField::CField(const std::string& name, const std::string& text, uint32_t fieldInfo)
    : m_value(std::make_unique<uint8_t[]>(text.size() + 1)), m_size(text.size()), m_fieldInfo(fieldInfo)
{
    CopyText(m_name, name);
    std::memcpy(m_value.get(), text.data(), text.size());
}

// Only the value leaves the source: it keeps its name, size and field info, so lookups still find
// it.
CField::CField(CField&& other) noexcept
    : m_value(std::move(other.m_value)), m_size(other.m_size), m_fieldInfo(other.m_fieldInfo)
{
    std::memcpy(m_name, other.m_name, sizeof m_name);
}

CField& CField::operator=(CField&& other) noexcept
{
    std::memcpy(m_name, other.m_name, sizeof m_name);
    m_value = std::move(other.m_value);
    m_size = other.m_size;
    m_fieldInfo = other.m_fieldInfo;
    return *this;
}

std::string CField::GetText() const
{
    // The pointer is tested rather than the size, because a moved-from field keeps its old size.
    if (!m_value)
        return {};
    const auto* bytes = reinterpret_cast<const char*>(m_value.get());
    const auto size = static_cast<std::size_t>(m_size);
    // The scan is bounded by the size because a buffer taken over from a caller need not end in a
    // zero.
    return std::string(bytes, strnlen(bytes, size));
}

CTransData::CTransData(uint16_t count, const uint32_t* perms, std::vector<CPermsTag> tags, uint32_t origin)
    : m_permittedTags(std::move(tags)), m_origin(origin)
{
    if (perms != nullptr)
        m_perms.assign(perms, perms + count);
}

void CTransData::SetFirmId(std::string_view text)
{
    CopyText(m_firmId, text);
}

void CTransData::SetUserName(std::string_view text)
{
    CopyText(m_userName, text);
}

void CTransData::SetUserPhone(std::string_view text)
{
    CopyText(m_userPhone, text);
}

void CTransData::SetTransName(std::string_view text)
{
    CopyText(m_transName, text);
}

void CTransData::SetClassCode(std::string_view text)
{
    CopyText(m_classCode, text);
}

const CField* CTransData::FindField(const std::string& name) const
{
    // Stored names have at most 32 characters, so a longer search name matches nothing.
    const auto found = std::find_if(m_fields.begin(), m_fields.end(),
                                    [&name](const CField& f) { return name == f.GetName(); });
    return found == m_fields.end() ? nullptr : &*found;
}

const CField* CTransData::FindFieldByInfo(uint32_t fieldInfo) const
{
    const auto found = std::find_if(m_fields.begin(), m_fields.end(),
                                    [fieldInfo](const CField& f) { return f.GetFieldInfo() == fieldInfo; });
    return found == m_fields.end() ? nullptr : &*found;
}

bool CTransData::HasAllPermBits(std::size_t i, uint32_t mask) const
{
    return i < m_perms.size() && (m_perms[i] & mask) == mask;
}

bool CTransData::HasAnyPermBit(std::size_t i, uint32_t mask) const
{
    return i < m_perms.size() && (m_perms[i] & mask) != 0;
}

void CTransData::SetPermBits(std::size_t i, uint32_t mask)
{
    if (m_perms.size() <= i)
        m_perms.resize(i + 1, 0);
    m_perms[i] |= mask;
}

bool CTransData::SetPermsFromHexText(const std::string& text)
{
    // Words are gathered aside and replace the list only after every item has parsed.
    std::vector<uint32_t> words;
    std::size_t at = 0;
    // With <= an empty text still makes one pass; it yields no words, so the list is emptied and
    // the answer is true.
    while (at <= text.size())
    {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view item(text.data() + at, end - at);
        if (!item.empty())
        {
            uint32_t word = 0;
            const auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), word, 16);
            // The end check refuses partly read items: "0x1A" stops at the x after reading 0.
            if (ec != std::errc() || ptr != item.data() + item.size())
                return false;
            words.push_back(word);
        }
        at = end + 1;
    }
    m_perms = std::move(words);
    return true;
}
} // namespace Kernel

std::string PermsText(const std::vector<uint32_t>& perms)
{
    return Join(perms, ",", [](uint32_t word) { return std::to_string(word); });
}

std::string TagsText(const std::vector<CPermsTag>& tags)
{
    return Join(tags, "|",
                [](const CPermsTag& t)
                { return std::to_string(t.tagId) + "=" + std::to_string(t.tagValue); });
}
} // namespace TS
