/*
 * Keeps transaction descriptions in a list that owns them and finds them by numeric id or by name.
 * A description carries fields, and a field carries enumerated values with captions per language;
 * the methods here look these up, render them as text and compare them. Two indexes, by id and by
 * name, hold positions in the list, so adding, removing and clearing must change the list and both
 * indexes together. Adding refuses an id or name already taken, and removing closes the gap, which
 * moves later descriptions down by one position.
 */
#include "Containers/TransactionContainer.h"

#include "NameTables/KernelStrings.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/SyslogData.h"

#include <algorithm>

namespace TS
{
namespace
{
constexpr std::size_t NameChars = CTransaction::NameSize - 1;

// Limits a text to NameChars characters; a shorter or empty one comes back unchanged.
std::string Cut(const std::string& text)
{
    return text.substr(0, std::min(text.size(), NameChars));
}

// Chooses by preference: the entry under Lang::None, then Russian, then the first one there is,
// and an empty string when there are none. The result refers into the given text, so it must not
// be used after that text is changed or destroyed.
const std::string& DisplayText(const Library::Utils::CMultiLangString& text)
{
    // Static because a reference to it is returned, which a plain local would not outlive.
    static const std::string empty;
    if (text.Has(Library::Lang::None))
        return text.Get(Library::Lang::None);
    if (text.Has(Library::Lang::Russian))
        return text.Get(Library::Lang::Russian);
    if (text.Count() != 0)
        return text.First();
    return empty;
}

// True for an empty text as well, since all_of over no characters holds; Find thereby matches an
// empty stored value too.
bool IsAllSpaces(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}
} // namespace

// Enumeration ----------------------------------------------------------------------------------------

std::string CTransaction::CEnumValues::Add(Library::Lang lang, const std::string& value,
                                           const std::string& caption)
{
    // The language is recorded even when the value already exists, because ForEachLanguage walks
    // this set and not the captions.
    m_languages.insert(lang);
    const auto found = std::find_if(m_values.begin(), m_values.end(),
                                    [&value](const CEnumValue& v) { return v.value == value; });
    if (found == m_values.end())
    {
        // A new value has no earlier caption, so the result is empty; for a known value it is what
        // Replace put into previous.
        m_values.push_back(CEnumValue{value, Library::Utils::CMultiLangString(lang, caption)});
        return {};
    }
    std::string previous;
    found->caption.Replace(lang, caption, previous);
    return previous;
}

// An empty value asks for the blank entry, stored as nothing or as spaces: "" finds "  ", while "
// " finds only an entry of exactly one space. The pointer refers into m_values, so adding,
// filtering or clearing values can invalidate it.
const Library::Utils::CMultiLangString* CTransaction::CEnumValues::Find(const std::string& value) const
{
    for (const CEnumValue& v : m_values)
        if (value.empty() ? IsAllSpaces(v.value) : v.value == value)
            return &v.caption;
    return nullptr;
}

// The callback is not called when the value is unknown.
void CTransaction::CEnumValues::ForValue(
    const std::string& value,
    const std::function<void(const Library::Utils::CMultiLangString&)>& callback) const
{
    if (const auto* captions = Find(value))
        callback(*captions);
}

// Joins the values in the order they were added, with the value itself standing in for an empty
// caption: B with "Buy" and S with an empty caption give "B=Buy|S=S".
std::string CTransaction::CEnumValues::TextForLanguage(Library::Lang lang) const
{
    std::string text;
    for (const CEnumValue& v : m_values)
    {
        // Each entry adds at least its "=", so the text is empty only before the first one and no
        // leading bar appears.
        if (!text.empty())
            text += '|';
        const std::string& caption = v.caption.Get(lang);
        text += v.value + "=" + (caption.empty() ? v.value : caption);
    }
    return text;
}

void CTransaction::CEnumValues::ForEachLanguage(
    const std::function<void(Library::Lang, const std::string&)>& callback) const
{
    // The callback runs while the set is being walked, so it must not clear this object.
    for (Library::Lang lang : m_languages)
        callback(lang, TextForLanguage(lang));
}

void CTransaction::CEnumValues::ForEachLanguage(const std::function<void(Library::Lang)>& callback) const
{
    for (Library::Lang lang : m_languages)
        callback(lang);
}

std::set<std::string> CTransaction::CEnumValues::ValuesWithCaption(Library::Lang lang) const
{
    std::set<std::string> values;
    for (const CEnumValue& v : m_values)
        if (v.caption.Has(lang))
            values.insert(v.value);
    return values;
}

// Keeps the remaining values in their order. The recorded languages stay as they are, so
// ForEachLanguage still visits a language whose last caption was removed here.
void CTransaction::CEnumValues::Filter(const std::function<bool(const CEnumValue&)>& keep)
{
    m_values.erase(
        std::remove_if(m_values.begin(), m_values.end(), [&keep](const CEnumValue& v) { return !keep(v); }),
        m_values.end());
}

void CTransaction::CEnumValues::Clear()
{
    m_values.clear();
    m_languages.clear();
}

// Order does not matter. Add keeps values unique, so equal counts plus a match for each left value
// mean the same content; the recorded languages are not compared.
bool CTransaction::CEnumValues::operator==(const CEnumValues& other) const
{
    if (m_values.size() != other.m_values.size())
        return false;
    return std::all_of(m_values.begin(), m_values.end(),
                       [&other](const CEnumValue& left)
                       {
                           return std::any_of(other.m_values.begin(), other.m_values.end(),
                                              [&left](const CEnumValue& right) {
                                                  return right.value == left.value &&
                                                         right.caption == left.caption;
                                              });
                       });
}

// Field ----------------------------------------------------------------------------------------------

void CTransaction::CField::SetName(const std::string& name)
{
    m_name = Cut(name);
}

void CTransaction::CField::SetDefValue(const std::string& value)
{
    m_defValue = Cut(value);
}

const std::string& CTransaction::CField::DisplayDescription() const
{
    return DisplayText(m_description);
}

// A disabled field named PRICE with info 5 gives "PRICE(5)(disabled)", an enabled one "PRICE(5)".
std::string CTransaction::CField::Text() const
{
    return m_name + "(" + std::to_string(m_fieldInfo) + ")" + (m_enabled ? "" : "(disabled)");
}

bool CTransaction::CField::operator==(const CField& other) const
{
    return m_flags == other.m_flags && m_flagsEx == other.m_flagsEx && m_fieldInfo == other.m_fieldInfo &&
           m_fieldInfoEx == other.m_fieldInfoEx && m_size == other.m_size && m_type == other.m_type &&
           m_trim == other.m_trim && m_enabled == other.m_enabled && m_name == other.m_name &&
           m_defValue == other.m_defValue && m_description == other.m_description &&
           m_enumValues == other.m_enumValues;
}

// Description ----------------------------------------------------------------------------------------

void CTransaction::SetTransName(const std::string& name)
{
    m_transName = Cut(name);
}

// The first match in list order wins. The pointer refers into m_fields and lasts only until that
// list changes.
const CTransaction::CField* CTransaction::FindFieldByFlags(uint32_t mask) const
{
    const auto found =
        std::find_if(m_fields.begin(), m_fields.end(), [mask](const CField& f) { return f.HasFlags(mask); });
    return found == m_fields.end() ? nullptr : &*found;
}

const CTransaction::CField* CTransaction::FindFieldByInfo(uint32_t info) const
{
    const auto found = std::find_if(m_fields.begin(), m_fields.end(),
                                    [info](const CField& f) { return f.GetFieldInfo() == info; });
    return found == m_fields.end() ? nullptr : &*found;
}

const std::string& CTransaction::DisplayDescription() const
{
    return DisplayText(m_description);
}

std::string CTransaction::FieldsText() const
{
    return Join(m_fields, "|", [](const CField& f) { return f.Text(); });
}

std::string CTransaction::PermittedTagsText() const
{
    return Join(m_permittedTags, "|", [](const CPermittedTag& t) { return "(" + t.Text() + ")"; });
}

// Fields are paired by name, so their order does not matter: A, B equals B, A. The id, the
// description text and the permitted tags take no part, so descriptions with different ids can be
// equal.
bool CTransaction::operator==(const CTransaction& other) const
{
    if (m_fields.size() != other.m_fields.size() || m_transInfo != other.m_transInfo ||
        m_transInfoEx != other.m_transInfoEx || m_transFlag != other.m_transFlag ||
        m_transFlagEx != other.m_transFlagEx || m_transName != other.m_transName)
        return false;
    for (const CField& left : m_fields)
    {
        const auto right = std::find_if(other.m_fields.begin(), other.m_fields.end(),
                                        [&left](const CField& f) { return f.GetName() == left.GetName(); });
        if (right == other.m_fields.end() || *right != left)
            return false;
    }
    return true;
}

// Container ------------------------------------------------------------------------------------------

bool CTransactionContainer::Add(std::unique_ptr<CTransaction>& description)
{
    if (!description)
        return false;
    const uint16_t id = description->GetTransId();
    const std::string& name = description->GetTransName();
    if (const CTransaction* stored = FindById(id))
    {
        LogErrorFormatted(
            Syslog::Error::TransDuplicate,
            "by trans_id detected [tid:%u][trn1:%s][trn2:%s].Possibly [Transaction].ClassShift is "
            "too small, check configuration.",
            static_cast<unsigned>(id), name.c_str(), stored->GetTransName().c_str());
        return false;
    }
    if (const CTransaction* stored = FindByName(name))
    {
        LogErrorFormatted(Syslog::Error::TransDuplicate, "by trans_name detected [tid1:%u][tid2:%u][trn:%s].",
                          static_cast<unsigned>(id), static_cast<unsigned>(stored->GetTransId()),
                          name.c_str());
        return false;
    }
    const uint64_t position = m_list.size();
    m_byId.Set(id, position);
    m_byName.Set(name, position);
    m_list.push_back(std::move(description));
    return true;
}

bool CTransactionContainer::Add(uint16_t id, const std::string& name)
{
    auto description = std::make_unique<CTransaction>();
    description->SetTransId(id);
    description->SetTransName(name);
    return Add(description);
}

std::size_t CTransactionContainer::Remove(const CTransaction* description)
{
    if (description == nullptr)
        return m_list.size();
    const uint16_t id = description->GetTransId();
    const auto indexed = m_byId.Find(id);
    if (!indexed || *indexed >= m_list.size())
    {
        LogErrorFormatted(Syslog::Error::ErrorFreeText,
                          "Can't find transaction index for deleting [TransID=%u]",
                          static_cast<unsigned>(id));
        return m_list.size();
    }
    const uint64_t position = *indexed;
    m_byId.Erase(id);
    m_byId.ShiftDownAbove(position);
    // The name of the description stored there, which is the one indexed (the given one's name may
    // differ and would leave the name index out of step).
    m_byName.Erase(m_list[position]->GetTransName());
    m_byName.ShiftDownAbove(position);
    m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(position));
    return position;
}

const CTransaction* CTransactionContainer::FindById(uint16_t id) const
{
    const auto position = m_byId.Find(id);
    return position ? At(*position) : nullptr;
}

const CTransaction* CTransactionContainer::FindByName(const std::string& name) const
{
    const auto position = m_byName.Find(name);
    return position ? At(*position) : nullptr;
}

const CTransaction* CTransactionContainer::At(std::size_t position) const
{
    return position < m_list.size() ? m_list[position].get() : nullptr;
}

CTransaction* CTransactionContainer::At(std::size_t position)
{
    return position < m_list.size() ? m_list[position].get() : nullptr;
}

void CTransactionContainer::Assign(std::vector<CTransaction>& descriptions)
{
    Clear();
    for (const CTransaction& description : descriptions)
    {
        auto copy = description.Clone();
        Add(copy);
    }
    descriptions.clear();
}

void CTransactionContainer::Clear()
{
    m_list.clear();
    m_byId.Clear();
    m_byName.Clear();
}
} // namespace TS
