#pragma once
// Tags of transactions: a tag that one transaction carries (tag id and value, as the client library hands
// it over) and a tag that a transaction description allows, with its permitted values.

#include <cstdint>
#include <string>
#include <vector>

namespace TS
{
// A tag carried by one incoming transaction.
struct CPermsTag
{
    uint32_t tagId = 0;
    uint32_t tagValue = 0;
    bool operator==(const CPermsTag&) const = default;
};

// A tag that a transaction description allows, with the values it may take.
class CPermittedTag
{
public:
    CPermittedTag() = default;
    explicit CPermittedTag(uint32_t tag) : m_tag(tag) {}
    CPermittedTag(uint32_t tag, std::vector<uint32_t> values) : m_tag(tag), m_values(std::move(values)) {}

    uint32_t GetTag() const { return m_tag; }
    const std::vector<uint32_t>& GetValues() const { return m_values; }
    bool HasValues() const { return !m_values.empty(); }
    // Appends a value.
    void AddValue(uint32_t value) { m_values.push_back(value); }
    // Removes every occurrence of the value; true when something was removed.
    bool RemoveValue(uint32_t value);
    // The tag in decimal, ":" and the values in decimal joined with "," (for example "7:1,2").
    std::string Text() const;

    bool operator==(const CPermittedTag&) const = default;

private:
    uint32_t m_tag = 0;
    std::vector<uint32_t> m_values;
};

// The first tag with this number, or null.
const CPermsTag* FindPermsTag(const std::vector<CPermsTag>& tags, uint32_t tagId);
const CPermittedTag* FindPermittedTag(const std::vector<CPermittedTag>& tags, uint32_t tag);
} // namespace TS
