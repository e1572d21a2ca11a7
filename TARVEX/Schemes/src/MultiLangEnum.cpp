/*
 * Keeps the enumeration values per language in the order they were added, refusing repeats and
 * further values that would make the "|"-joined text too long.
 */
#include "Schemes/MultiLangEnum.h"

#include "common/LogText.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Utils/Format.h"

#include <algorithm>

namespace Library
{
bool MultiLangEnum::Add(Lang lang, const std::string& value)
{
    auto found = m_values.find(lang);
    if (found == m_values.end())
    {
        // The first value of a language is stored without the length check;
        // CXmlParScheme::ValidateEnumValues checks the joined length afterwards.
        m_values.emplace(lang, std::vector<std::string>{value});
        return true;
    }
    std::vector<std::string>& list = found->second;
    if (std::find(list.begin(), list.end(), value) != list.end())
        return false;
    const std::string joined = Utils::Join(list, "|");
    // The 1 is the separator: 10 joined characters and a new value of 5 make 16. Exactly
    // MaxJoinedLength is still accepted.
    if (joined.size() + value.size() + 1 > MaxJoinedLength)
    {
        LogErrorFormatted(Syslog::Error::ErrorFreeText,
                          "Max length exceeded [EnumValues=%s][UpcomingValue=%s][MaxLength=%zu]",
                          common::EscapeForLog(joined).c_str(), common::EscapeForLog(value).c_str(),
                          MaxJoinedLength);
        return false;
    }
    list.push_back(value);
    return true;
}

const std::vector<std::string>& MultiLangEnum::Values(Lang lang) const
{
    // The answer is a reference, so the empty list for an unknown language must outlive the call.
    static const std::vector<std::string> none;
    const auto found = m_values.find(lang);
    return found == m_values.end() ? none : found->second;
}

std::string MultiLangEnum::Joined(Lang lang) const
{
    return Utils::Join(Values(lang), "|");
}

void MultiLangEnum::ForEach(const std::function<void(Lang, const std::vector<std::string>&)>& callback) const
{
    for (const auto& [lang, values] : m_values)
        callback(lang, values);
}
} // namespace Library
