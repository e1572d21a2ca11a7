/*
 * Links a class to its clone, compares parameter lists and looks up futures and options settings
 * by key. AttachClone and DetachClone keep the two links, parent to clone and clone to parent, in
 * step, and GetCode follows the link to the parent. The code mapping, the tags and the base class
 * mapping are plain members that the readers fill and FindFutOptEntry consults later.
 */
#include "Kestrin/KestrinClass.h"

#include "Kestrin/GateNames.h"
#include "NameTables/GlobalConstants.h"
#include "NameTables/KernelStrings.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/Utils/StringUtils.h"

namespace TS::Data
{
namespace
{
constexpr const char* CodeMappingSection = TS::Kestrin::GateSections::CodeMapping;
constexpr const char* TagsSection = TS::Kestrin::GateSections::Tags;
} // namespace

CKestrinClass::CKestrinClass(const std::string& classCode)
{
    SetClassCode(classCode);
}

CKestrinClass::~CKestrinClass() = default;

std::string CKestrinClass::GetCode() const
{
    // A clone answers with its parent's code, so settings looked up by this code are shared by
    // both; GetClassCode still gives the clone's own.
    return m_parent != nullptr ? m_parent->GetClassCode() : GetClassCode();
}

void CKestrinClass::ReadCodeMapping(const std::string& settingsPath, const std::string& classCode)
{
    const Library::Ini::CIniFile settings(settingsPath);
    m_sourceClassCodes.clear();
    // The search runs backwards, from value to keys: with A=X and B=X, class X gets the sources A
    // and B. A class nobody maps to becomes its own source, so the list is never empty afterwards.
    for (const auto& [key, value] : settings.GetSection(CodeMappingSection))
        if (value == classCode)
            m_sourceClassCodes.push_back(key);
    if (m_sourceClassCodes.empty())
        m_sourceClassCodes.push_back(classCode);
    SetTags(settings.GetString(TagsSection, classCode, ""));
}

bool CKestrinClass::SameParameters(const std::vector<Data::CParameter>& other) const
{
    const std::vector<Data::CParameter>& mine = GetParDescs();
    if (mine.size() != other.size())
        return false;
    // Parameters are compared by position, so the same set in another order counts as different.
    // Of the enum texts, only the English ones take part.
    for (std::size_t i = 0; i < mine.size(); ++i)
    {
        const Data::CParameter& a = mine[i];
        const Data::CParameter& b = other[i];
        if (a.flags != b.flags || a.scale != b.scale || a.par_id != b.par_id || a.par_info != b.par_info ||
            a.par_info_ex != b.par_info_ex || a.db_name != b.db_name ||
            a.JoinedEnumValues(Library::Lang::English) != b.JoinedEnumValues(Library::Lang::English))
            return false;
    }
    return true;
}

std::string CKestrinClass::FindFutOptEntry(const std::string& key) const
{
    if (!Kestrin::IsFutOptClass(*this))
        return {};
    const auto it = m_baseClassCodeMapping.find(key);
    // A key without an entry falls back to the base class code; a class that is neither futures
    // nor options has already got an empty text.
    return it != m_baseClassCodeMapping.end() ? it->second : m_baseClassCode;
}

void CKestrinClass::AttachClone(CKestrinClass& clone)
{
    m_clone = &clone;
    clone.m_parent = this;
}

void CKestrinClass::DetachClone()
{
    // The clone's link back is cleared first, while m_clone still leads to it.
    if (m_clone != nullptr)
        m_clone->m_parent = nullptr;
    m_clone = nullptr;
}

void CKestrinClass::SetTags(const std::string& text)
{
    TS::SplitByChar(text, '|', m_tags);
}
} // namespace TS::Data

namespace TS::Kestrin
{
bool IsFutOptClass(const TS::CClass& cls)
{
    return cls.IsFuturesClass() || cls.IsOptionsClass();
}

const char* ClassKindName(uint16_t kind)
{
    switch (kind)
    {
    case 1:
        return "SHR";
    case 2:
        return "BND";
    case 3:
        return "FUT";
    case 4:
        return "OPT";
    case 5:
        return "SPRD";
    case 7:
        return "CUR";
    case 9:
        return "IDX";
    default:
        return "UNK";
    }
}
} // namespace TS::Kestrin
