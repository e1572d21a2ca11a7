/*
 * Copies, compares and searches parameter descriptions, each with lists of enumeration values kept
 * per language. Values enter through AddEnumValue, which keeps a list free of exact duplicates and
 * limits its length when joined with "|"; EnsureEnumValue builds on it. The readers go through
 * EnumValues, which gives a shared empty list for a language that has none, so they need no
 * special case.
 */
#include "Containers/Parameter.h"

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Utils/CodePage.h"
#include "foundation/Utils/Format.h"

#include <algorithm>

namespace TS::Data
{
namespace
{
const std::vector<std::string>& EmptyList()
{
    // A static object, because EnumValues returns a reference that must outlive the call.
    static const std::vector<std::string> empty;
    return empty;
}

std::string Folded(const std::string& text)
{
    std::string folded(text);
    for (char& c : folded)
        c = Library::Utils::Cp1251ToUpper(c);
    return folded;
}
} // namespace

CParameter::CParameter(std::string dbName) : db_name(std::move(dbName)) {}

// Members are copied by name, so a new field has to be added here, in the assignment and in the
// comparison.
CParameter::CParameter(const CParameter& other)
    : par_id(other.par_id), flags(other.flags), scale(other.scale), par_info(other.par_info),
      par_info_ex(other.par_info_ex), short_name(other.short_name), long_name(other.long_name),
      db_name(other.db_name), m_enumValues(other.m_enumValues)
{
}

CParameter& CParameter::operator=(const CParameter& other)
{
    if (this == &other)
        return *this;
    par_id = other.par_id;
    flags = other.flags;
    scale = other.scale;
    par_info = other.par_info;
    par_info_ex = other.par_info_ex;
    short_name = other.short_name;
    long_name = other.long_name;
    db_name = other.db_name;
    m_enumValues = other.m_enumValues;
    return *this;
}

bool CParameter::operator==(const CParameter& other) const
{
    return par_id == other.par_id && flags == other.flags && scale == other.scale &&
           par_info == other.par_info && par_info_ex == other.par_info_ex && db_name == other.db_name &&
           short_name == other.short_name && long_name == other.long_name &&
           m_enumValues == other.m_enumValues;
}

bool CParameter::AddEnumValue(Library::Lang lang, const std::string& value)
{
    const auto found = m_enumValues.find(lang);
    if (found == m_enumValues.end())
    {
        m_enumValues.emplace(lang, std::vector<std::string>{value});
        return true;
    }
    std::vector<std::string>& values = found->second;
    if (std::find(values.begin(), values.end(), value) != values.end())
        return false;
    const std::string joined = Library::Utils::Join(values, "|");
    // The extra 1 is the separator: 10 joined characters and a value of 5 count as 16.
    if (joined.size() + value.size() + 1 <= MaxJoinedEnumLength)
    {
        values.push_back(value);
        return true;
    }
    LogErrorFormatted(Syslog::Error::ErrorFreeText,
                      "Max length exceeded [EnumValues=%s][UpcomingValue=%s][MaxLength=%zu]", joined.c_str(),
                      value.c_str(), MaxJoinedEnumLength);
    return false;
}

// Unlike AddEnumValue, a value already present counts as success; false means the length limit
// refused it.
bool CParameter::EnsureEnumValue(Library::Lang lang, const std::string& value)
{
    const std::vector<std::string>& values = EnumValues(lang);
    if (std::find(values.begin(), values.end(), value) != values.end())
        return true;
    return AddEnumValue(lang, value);
}

std::string CParameter::JoinedEnumValues(Library::Lang lang) const
{
    return Library::Utils::Join(EnumValues(lang), "|");
}

// The reference may lead into this parameter's own list, so it must not be kept beyond the
// parameter's life.
const std::vector<std::string>& CParameter::EnumValues(Library::Lang lang) const
{
    const auto found = m_enumValues.find(lang);
    return found == m_enumValues.end() ? EmptyList() : found->second;
}

Library::Utils::CNullableValue<uint32_t> CParameter::FindEnumIndex(Library::Lang lang,
                                                                   const std::string& value, bool exact) const
{
    const std::vector<std::string>& values = EnumValues(lang);
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        // The first match wins: with "Buy" and "BUY" listed, an inexact search for "buy" gives
        // index 0.
        const bool same = exact ? values[i] == value : Folded(values[i]) == Folded(value);
        if (same)
            return static_cast<uint32_t>(i);
    }
    // Not found is an empty result, since 0 is a valid index.
    return {};
}

void CParameter::ForEachEnumLanguage(const std::function<void(Library::Lang)>& callback) const
{
    // The callback runs while the map is being walked, so it should not add a new language to this
    // parameter.
    for (const auto& entry : m_enumValues)
        callback(entry.first);
}
} // namespace TS::Data
