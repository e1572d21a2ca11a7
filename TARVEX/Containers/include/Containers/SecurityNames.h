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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TS
{
// A security's names: language -> (short name, full name), ordered by language id; language 0 means
// names given without one. The entries lie side by side in one block sized to what they hold (a
// security has one or two), where a tree would make a node of its own for each; the block comes from
// the records' blocks.
class SecurityNameTable
{
public:
    using Names = std::pair<std::string, std::string>;
    using value_type = std::pair<Library::Lang, Names>;
    using Entries = std::vector<value_type, RecordBlockAllocator<value_type>>;
    using const_iterator = Entries::const_iterator;

    SecurityNameTable() = default;
    // The entries of the list; of two with the same language the first is kept.
    SecurityNameTable(std::initializer_list<value_type> entries);

    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    // The language's entry, or end().
    const_iterator find(Library::Lang lang) const;
    std::size_t count(Library::Lang lang) const { return find(lang) == end() ? 0 : 1; }
    // Inserts or replaces the language's names.
    void Set(Library::Lang lang, Names names);
    // The same with copies of the texts, made in the entry's place.
    void Set(Library::Lang lang, std::string_view shortName, std::string_view fullName);
    bool operator==(const SecurityNameTable& other) const = default;

private:
    // The first entry whose language is not below lang.
    Entries::iterator LowerBound(Library::Lang lang);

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
