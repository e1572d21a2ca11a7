#pragma once
// Per language an ordered list of enumeration value texts, languages in ascending order. A value equal
// to one already listed is dropped; a value that would make the list joined with "|" longer than 512
// bytes is dropped with an Error 63 message (a language's first value is always taken).

#include "foundation/Utils/MultiLangString.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Library
{
class MultiLangEnum
{
public:
    static constexpr std::size_t MaxJoinedLength = 512;

    // Adds the value to the language's list under the rules above; true when it was added.
    bool Add(Lang lang, const std::string& value);
    // The language's list; an empty list when it has none.
    const std::vector<std::string>& Values(Lang lang) const;
    // The language's list joined with "|"; empty when it has none.
    std::string Joined(Lang lang) const;
    // Calls the callback for every language that has a list, in ascending order.
    void ForEach(const std::function<void(Lang, const std::vector<std::string>&)>& callback) const;
    bool Empty() const noexcept { return m_values.empty(); }
    bool operator==(const MultiLangEnum& other) const = default;

private:
    std::map<Lang, std::vector<std::string>> m_values;
};
} // namespace Library
