#pragma once
// The one rule by which a security's names per language become the names of a description record:
// Russian (25) and English (9), with the English names transliterated from the Russian ones when the
// security has none of its own.

#include "Containers/FixedBlocks.h"

#include "foundation/Utils/MultiLangString.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TS
{
// A security's names: language -> (short name, full name), ordered by language id; language 0 means
// names given without one. Most securities have one entry: it lies in the table itself. Two or more lie
// side by side in one block sized to what they hold, from the records' blocks, where a tree would make
// a node of its own for each.
class SecurityNameTable
{
public:
    using Names = std::pair<std::string, std::string>;
    using value_type = std::pair<Library::Lang, Names>;
    using Entries = std::vector<value_type, RecordBlockAllocator<value_type>>;
    using const_iterator = const value_type*;

    SecurityNameTable() = default;
    // The entries of the list; of two with the same language the first is kept.
    SecurityNameTable(std::initializer_list<value_type> entries);

    const_iterator begin() const { return m_single ? &*m_single : m_entries.data(); }
    const_iterator end() const { return begin() + size(); }
    bool empty() const { return !m_single && m_entries.empty(); }
    std::size_t size() const { return m_single ? 1 : m_entries.size(); }
    // The language's entry, or end().
    const_iterator find(Library::Lang lang) const;
    std::size_t count(Library::Lang lang) const { return find(lang) == end() ? 0 : 1; }
    // Inserts or replaces the language's names.
    void Set(Library::Lang lang, Names names);
    // The same with copies of the texts, made in the entry's place.
    void Set(Library::Lang lang, std::string_view shortName, std::string_view fullName);
    bool operator==(const SecurityNameTable& other) const = default;

private:
    // The first entry of m_entries whose language is not below lang.
    Entries::iterator LowerBound(Library::Lang lang);
    // The entry of a table of one, or null: an entry with the language, or the table made ready for
    // a second entry (its entry moved to m_entries).
    value_type* SingleFor(Library::Lang lang);

    // The entry of a table of exactly one; the entries of a larger one are in m_entries (then empty
    // while m_single holds one), so that equal tables are equal member for member.
    std::optional<value_type> m_single;
    Entries m_entries;
};

// Receives (language id, short name, full name) for each names entry to store.
using SecurityNameSink = std::function<void(uint16_t, const std::string&, const std::string&)>;

// Language 0 present: (25, its names) and (9, their transliteration), nothing else. Otherwise (25, its
// names) when present, then (9, its names) when present, else (9, the transliterated Russian names) when
// both transliterations are non-empty.
void EmitSecurityNames(const SecurityNameTable& names, const SecurityNameSink& store);

// Receives (context, language id, short name, full name) for each names entry to store.
using SecurityNameStore = void (*)(void* context, uint16_t lang, const std::string& shortName,
                                   const std::string& fullName);
// The same rule for a plain store function (no std::function between the rule and the store).
void EmitSecurityNames(const SecurityNameTable& names, SecurityNameStore store, void* context);
// The same rule for a store called in place (`store(lang, shortName, fullName)`): the names the security
// holds are stored straight from its table, the other cases (names without a language, English names
// transliterated) go through the out-of-line rule.
template <typename Store> void EmitSecurityNamesInPlace(const SecurityNameTable& names, Store& store)
{
    const SecurityNameTable::Names* russian = nullptr;
    const SecurityNameTable::Names* english = nullptr;
    bool unnamed = false;
    for (const SecurityNameTable::value_type& entry : names)
    {
        if (entry.first == Library::Lang::None)
            unnamed = true;
        else if (entry.first == Library::Lang::Russian)
            russian = &entry.second;
        else if (entry.first == Library::Lang::English)
            english = &entry.second;
    }
    if (!unnamed && (english != nullptr || russian == nullptr))
    {
        if (russian != nullptr)
            store(static_cast<uint16_t>(Library::Lang::Russian), russian->first, russian->second);
        if (english != nullptr)
            store(static_cast<uint16_t>(Library::Lang::English), english->first, english->second);
        return;
    }
    EmitSecurityNames(
        names,
        [](void* context, uint16_t lang, const std::string& shortName, const std::string& fullName)
        { (*static_cast<Store*>(context))(lang, shortName, fullName); },
        &store);
}
// The same rule for a description record and its store operation (a push_<record>_name function).
template <typename Description, typename Result>
void EmitSecurityNames(const SecurityNameTable& names,
                       Result (*store)(Description*, uint16_t, const char*, const char*),
                       Description* description)
{
    struct Target
    {
        Result (*store)(Description*, uint16_t, const char*, const char*);
        Description* description;
    } target{store, description};
    EmitSecurityNames(
        names,
        [](void* context, uint16_t lang, const std::string& shortName, const std::string& fullName)
        {
            const Target& t = *static_cast<const Target*>(context);
            t.store(t.description, lang, shortName.c_str(), fullName.c_str());
        },
        &target);
}
} // namespace TS
