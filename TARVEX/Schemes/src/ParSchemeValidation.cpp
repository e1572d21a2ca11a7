// The checks of the parameter descriptions and the copy of a description into a class's element.
#include "Containers/Parameter.h"
#include "NameTables/NameTables.h"
#include "NameTables/ParserErrors.h"
#include "Schemes/XmlParScheme.h"
#include "foundation/Utils/StringUtils.h"

namespace TS
{
namespace
{
using Exception::ExLogParser;

ExLogParser ValidationError()
{
    return ExLogParser(Exception::ValidationError);
}

// Explicit ranges keep the check independent of the locale; bytes outside ASCII are refused.
bool IsDbNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The check of one kind of names: present and not longer than the limit in every language held.
void ValidateNames(const CXmlParDesc& desc, const Library::Utils::CMultiLangString& names, const char* kind,
                   std::size_t limit)
{
    // Only languages that hold an entry are visited, so a description without names in any
    // language passes.
    names.ForEach(
        [&](Library::Lang lang, const std::string& text)
        {
            if (text.empty())
                throw ValidationError()
                    .Append(std::string(kind) + " name for parameter \"" + desc.dbName +
                            "\" isn't specified ")
                    .Append(" [lang=" + LanguageName(lang) + "]");
            // The size is counted in bytes, so a text with multi-byte characters reaches the limit
            // with fewer letters. A text exactly as long as the limit passes.
            if (text.size() > limit)
                throw ValidationError().Append("Invalid size of " + Library::Utils::ToLower(kind) +
                                               " name for parameter \"" + desc.dbName +
                                               "\" [lang=" + LanguageName(lang) + "]");
        });
}
} // namespace

void CXmlParScheme::ValidateDbName(const CXmlParDesc& desc)
{
    // The length must be 1 to 16. Once valid is false the loop cannot make it true again:
    // "PRICE_2" passes, "PRICE 2" fails at the blank.
    bool valid = !desc.dbName.empty() && desc.dbName.size() <= MaxDbNameLength;
    for (char c : desc.dbName)
        valid = valid && IsDbNameChar(c);
    if (!valid)
        throw ValidationError().Append("Invalid size or spelling of words for db_name of parameter \"" +
                                       desc.dbName + "\".");
}

void CXmlParScheme::ValidateShortNames(const CXmlParDesc& desc)
{
    ValidateNames(desc, desc.shortNames, "Short", MaxShortNameLength);
}

void CXmlParScheme::ValidateLongNames(const CXmlParDesc& desc)
{
    ValidateNames(desc, desc.longNames, "Long", MaxLongNameLength);
}

// The first language visited sets the count the others must match: three values there and two in
// the next language throw an error naming both languages. MultiLangEnum::Add drops repeated
// values, so a language that lists the same text twice comes out one short.
void CXmlParScheme::ValidateEnumValues(const CXmlParDesc& desc)
{
    bool first = true;
    Library::Lang firstLang = Library::Lang::None;
    std::size_t firstCount = 0;
    desc.enumValues.ForEach(
        [&](Library::Lang lang, const std::vector<std::string>& values)
        {
            if (first)
            {
                first = false;
                firstLang = lang;
                firstCount = values.size();
            }
            else if (values.size() != firstCount)
                throw ValidationError().Append("Count of enum values for parameter '" + desc.dbName +
                                               "' on language '" + LanguageName(lang) +
                                               "' isn't equal to count on 1st language '" +
                                               LanguageName(firstLang) + "'");
            // Needed although Add has a limit too, because Add takes the first value of a language
            // unchecked. It runs for every language, the first included.
            if (desc.enumValues.Joined(lang).size() > Library::MultiLangEnum::MaxJoinedLength)
                throw ValidationError().Append("Invalid size for joined enum values for parameter \"" +
                                               desc.dbName + "\" [lang=" + LanguageName(lang) + "]");
        });
}

void CXmlParScheme::Validate() const
{
    for (const auto& [name, desc] : m_descriptions)
    {
        // The order of the four checks decides which error is reported for a description with
        // several.
        ValidateDbName(*desc);
        ValidateShortNames(*desc);
        ValidateLongNames(*desc);
        ValidateEnumValues(*desc);
    }
}

bool CXmlParScheme::FillDescription(Data::CParameter& element) const
{
    // The lookup ignores letter case but the element keeps its own spelling: "price" finds the
    // description of "PRICE" and stays "price".
    const CXmlParDesc* desc = Find(element.db_name);
    if (desc == nullptr)
        return false;
    // Built afresh so that names and values the element held are replaced, not merged.
    Data::CParameter filled(element.db_name);
    // Apart from db_name, the identifier is the one value carried over from the element; the rest
    // comes from the description.
    filled.par_id = element.par_id;
    filled.flags = desc->flags;
    filled.scale = desc->scale;
    filled.par_info = desc->info;
    filled.par_info_ex = desc->infoEx;
    filled.short_name = desc->shortNames;
    filled.long_name = desc->longNames;
    desc->enumValues.ForEach(
        [&](Library::Lang lang, const std::vector<std::string>& values)
        {
            for (const std::string& value : values)
                filled.AddEnumValue(lang, value);
        });
    // Assigned only when the copy is complete, so an exception in the steps above leaves the
    // element as it was.
    element = filled;
    return true;
}
} // namespace TS
