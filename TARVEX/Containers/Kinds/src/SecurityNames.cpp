/*
 * Keeps a security's names by language and decides which names go out in its description record.
 * The table holds a first name in place and moves to a sorted vector once a second language
 * arrives, so both forms of Set must go through SingleFor before they search the vector.
 * EmitSecurityNames reads the finished table and passes Russian and English names to a sink,
 * deriving the English ones by transliteration where needed. Its two forms share one rule and
 * differ just in how the sink is called.
 */
#include "Containers/SecurityNames.h"

#include "foundation/Utils/StringUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>

namespace TS
{
namespace
{
constexpr uint16_t Russian = static_cast<uint16_t>(Library::Lang::Russian);
constexpr uint16_t English = static_cast<uint16_t>(Library::Lang::English);

bool NameLanguageBelow(const SecurityNameTable::value_type& entry, Library::Lang lang)
{
    return entry.first < lang;
}
} // namespace

SecurityNameTable::SecurityNameTable(std::initializer_list<value_type> entries)
{
    if (entries.size() > 1)
        m_entries.reserve(entries.size());
    for (const value_type& entry : entries)
        if (find(entry.first) == end())
            Set(entry.first, entry.second);
}

SecurityNameTable::const_iterator SecurityNameTable::find(Library::Lang lang) const
{
    // The binary search relies on the entries being sorted by language, which Set keeps up by
    // inserting at the lower bound.
    const auto found = std::lower_bound(begin(), end(), lang, NameLanguageBelow);
    return found != end() && found->first == lang ? found : end();
}

SecurityNameTable::Entries::iterator SecurityNameTable::LowerBound(Library::Lang lang)
{
    return std::lower_bound(m_entries.begin(), m_entries.end(), lang, NameLanguageBelow);
}

// Returns the single entry if it has this language. Otherwise it returns null, and a single entry
// of another language has by then been moved into the vector, so the caller can go on to insert
// there. References to the moved entry no longer hold.
SecurityNameTable::value_type* SecurityNameTable::SingleFor(Library::Lang lang)
{
    if (!m_single)
        return nullptr;
    if (m_single->first == lang)
        return &*m_single;
    // Room for the moved entry and for the one the caller is about to add, so that insertion needs
    // no second allocation.
    m_entries.reserve(2);
    m_entries.push_back(std::move(*m_single));
    m_single.reset();
    return nullptr;
}

void SecurityNameTable::Set(Library::Lang lang, Names names)
{
    if (empty())
    {
        m_single.emplace(lang, std::move(names));
        return;
    }
    if (value_type* single = SingleFor(lang))
    {
        single->second = std::move(names);
        return;
    }
    const auto place = LowerBound(lang);
    if (place != m_entries.end() && place->first == lang)
        place->second = std::move(names);
    else
        m_entries.insert(place, value_type(lang, std::move(names)));
}

void SecurityNameTable::Set(Library::Lang lang, std::string_view shortName, std::string_view fullName)
{
    if (empty())
    {
        // Builds both strings in place from the views, with no temporary pair. The branch for a
        // new entry in the vector does the same.
        m_single.emplace(std::piecewise_construct, std::forward_as_tuple(lang),
                         std::forward_as_tuple(shortName, fullName));
        return;
    }
    value_type* entry = SingleFor(lang);
    if (entry == nullptr)
    {
        const auto place = LowerBound(lang);
        if (place == m_entries.end() || place->first != lang)
        {
            m_entries.emplace(place, std::piecewise_construct, std::forward_as_tuple(lang),
                              std::forward_as_tuple(shortName, fullName));
            return;
        }
        entry = &*place;
    }
    // An existing entry, single or in the vector, has its texts overwritten, and assign can reuse
    // the memory the strings already have.
    entry->second.first.assign(shortName);
    entry->second.second.assign(fullName);
}

namespace
{
using Library::Utils::IsPlainAscii;

// Stores (English, the Latin spellings of the names) (Transliterate), but only when both spellings are
// non-empty (`always`: whatever they are). Names of plain ASCII, which every spelling leaves as they are
// (most names are), go as they are, without copies.
template <typename Sink>
void StoreLatin(const SecurityNameTable::Names& names, bool always, const Sink& store)
{
    if (IsPlainAscii(names.first) && IsPlainAscii(names.second))
    {
        if (always || (!names.first.empty() && !names.second.empty()))
            store(English, names.first, names.second);
        return;
    }
    using Library::Utils::Transliterate;
    const std::string shortName = Transliterate(names.first);
    const std::string fullName = Transliterate(names.second);
    if (always || (!shortName.empty() && !fullName.empty()))
        store(English, shortName, fullName);
}

// The rule, for a sink taking (language id, short name, full name) as std::string.
template <typename Sink> void EmitNames(const SecurityNameTable& names, const Sink& store)
{
    // The three languages' entries in one walk (a security has one or two; a language at most one).
    const SecurityNameTable::Names* unnamed = nullptr;
    const SecurityNameTable::Names* russian = nullptr;
    const SecurityNameTable::Names* english = nullptr;
    for (const SecurityNameTable::value_type& entry : names)
    {
        if (entry.first == Library::Lang::None)
            unnamed = &entry.second;
        else if (entry.first == Library::Lang::Russian)
            russian = &entry.second;
        else if (entry.first == Library::Lang::English)
            english = &entry.second;
    }
    // A name without a language overrides the rest: it goes out as Russian and, in Latin spelling,
    // as English even when empty. Entries under Russian or English are then not used.
    if (unnamed != nullptr)
    {
        store(Russian, unnamed->first, unnamed->second);
        StoreLatin(*unnamed, true, store);
        return;
    }
    if (russian != nullptr)
        store(Russian, russian->first, russian->second);
    // A real English name is sent as it is and ends the work, so no Latin spelling can follow it
    // under the same language.
    if (english != nullptr)
    {
        store(English, english->first, english->second);
        return;
    }
    if (russian != nullptr)
        StoreLatin(*russian, false, store);
}
} // namespace

void EmitSecurityNames(const SecurityNameTable& names, const SecurityNameSink& store)
{
    EmitNames(names, store);
}

void EmitSecurityNames(const SecurityNameTable& names, SecurityNameStore store, void* context)
{
    // Adapts a plain function with a context pointer to the sink, which lets the record fills pass
    // their push function and record directly.
    EmitNames(names, [&](uint16_t lang, const std::string& shortName, const std::string& fullName)
              { store(context, lang, shortName, fullName); });
}
} // namespace TS
