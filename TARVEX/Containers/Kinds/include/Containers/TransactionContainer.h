#pragma once
// The transaction descriptions of one class: what the class accepts (identifier, name, information and
// flag words, texts per language, fields with enumerated values, permitted tags), kept in order and
// indexed by identifier and by name. The transaction portal announces them to the trading server and
// reads incoming transactions by them. A description with a taken identifier or name is refused.
// No lock: one thread at a time changes or reads a container.

#include "Containers/PermittedTag.h"
#include "Containers/UniqueIndex.h"
#include "foundation/Utils/MultiLangString.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace TS
{
class CTransaction
{
public:
    // Room of a name or a default value: 32 characters and a terminating zero.
    static constexpr std::size_t NameSize = 33;

    // One enumerated value of a field with its caption per language.
    struct CEnumValue
    {
        std::string value;
        Library::Utils::CMultiLangString caption;
    };

    // The enumeration of one field: values in the order of adding, and every language a caption was
    // ever added for.
    class CEnumValues
    {
    public:
        // Sets the value's caption for the language (appending the value when new) and notes the
        // language; the caption that was replaced, empty when none.
        std::string Add(Library::Lang lang, const std::string& value, const std::string& caption);
        std::size_t Count() const { return m_values.size(); }
        bool Empty() const { return m_values.empty(); }
        // The captions of the first value that matches: the same bytes for a non-empty value; for an
        // empty value, the first value that is empty or all spaces. Null when none matches.
        const Library::Utils::CMultiLangString* Find(const std::string& value) const;
        bool Has(const std::string& value) const { return Find(value) != nullptr; }
        // Calls the callback with the captions of the matching value, when there is one.
        void ForValue(const std::string& value,
                      const std::function<void(const Library::Utils::CMultiLangString&)>& callback) const;
        // "value=caption" per value (the value itself when its caption in the language is empty),
        // joined with "|".
        std::string TextForLanguage(Library::Lang lang) const;
        // Every noted language, ascending, with its text / alone.
        void ForEachLanguage(const std::function<void(Library::Lang, const std::string&)>& callback) const;
        void ForEachLanguage(const std::function<void(Library::Lang)>& callback) const;
        // The values holding a caption (possibly empty) for the language.
        std::set<std::string> ValuesWithCaption(Library::Lang lang) const;
        // Keeps the values for which the predicate is true, in order; the languages stay.
        void Filter(const std::function<bool(const CEnumValue&)>& keep);
        void Clear();
        const std::vector<CEnumValue>& Values() const { return m_values; }
        const std::set<Library::Lang>& Languages() const { return m_languages; }

        // The same number of values, each found on the right with the same bytes and equal captions.
        bool operator==(const CEnumValues& other) const;
        bool operator!=(const CEnumValues& other) const { return !(*this == other); }

    private:
        std::vector<CEnumValue> m_values;
        std::set<Library::Lang> m_languages;
    };

    // One field of a transaction.
    class CField
    {
    public:
        CField() = default;
        virtual ~CField() = default;
        CField(const CField&) = default;
        CField& operator=(const CField&) = default;

        const std::string& GetName() const { return m_name; }
        // Keeps at most the first 32 characters.
        void SetName(const std::string& name);
        const std::string& GetDefValue() const { return m_defValue; }
        void SetDefValue(const std::string& value);
        uint32_t GetFlags() const { return m_flags; }
        void SetFlags(uint32_t flags) { m_flags = flags; }
        void AddFlags(uint32_t mask) { m_flags |= mask; }
        // Every bit of the mask is set.
        bool HasFlags(uint32_t mask) const { return (m_flags & mask) == mask; }
        uint32_t GetFlagsEx() const { return m_flagsEx; }
        void SetFlagsEx(uint32_t flags) { m_flagsEx = flags; }
        uint32_t GetFieldInfo() const { return m_fieldInfo; }
        void SetFieldInfo(uint32_t info) { m_fieldInfo = info; }
        uint32_t GetFieldInfoEx() const { return m_fieldInfoEx; }
        void SetFieldInfoEx(uint32_t info) { m_fieldInfoEx = info; }
        uint16_t GetSize() const { return m_size; }
        void SetSize(uint16_t size) { m_size = size; }
        uint16_t GetType() const { return m_type; }
        void SetType(uint16_t type) { m_type = type; }
        // Whether spaces are stripped from the incoming value (set at first).
        bool GetTrim() const { return m_trim; }
        void ClearTrim() { m_trim = false; }
        bool IsEnabled() const { return m_enabled; }
        void Enable() { m_enabled = true; }
        void Disable() { m_enabled = false; }
        const Library::Utils::CMultiLangString& GetDescription() const { return m_description; }
        Library::Utils::CMultiLangString& GetDescription() { return m_description; }
        void SetDescription(Library::Utils::CMultiLangString description)
        {
            m_description = std::move(description);
        }
        const CEnumValues& GetEnumValues() const { return m_enumValues; }
        CEnumValues& GetEnumValues() { return m_enumValues; }
        // The text of language 0, else the Russian one, else the first present, else empty.
        const std::string& DisplayDescription() const;
        // name(field_info), followed by "(disabled)" when disabled.
        std::string Text() const;

        bool operator==(const CField& other) const;
        bool operator!=(const CField& other) const { return !(*this == other); }

    private:
        std::string m_name;
        std::string m_defValue;
        uint32_t m_flags = 0;
        uint32_t m_flagsEx = 0;
        uint32_t m_fieldInfo = 0;
        uint32_t m_fieldInfoEx = 0;
        uint16_t m_size = 0;
        uint16_t m_type = 0;
        bool m_trim = true;
        bool m_enabled = true;
        Library::Utils::CMultiLangString m_description;
        CEnumValues m_enumValues;
    };

    CTransaction() = default;
    virtual ~CTransaction() = default;
    CTransaction(const CTransaction&) = default;
    CTransaction& operator=(const CTransaction&) = default;

    // A new description with copies of every member.
    std::unique_ptr<CTransaction> Clone() const { return std::make_unique<CTransaction>(*this); }

    uint16_t GetTransId() const { return m_transId; }
    void SetTransId(uint16_t id) { m_transId = id; }
    uint32_t GetTransInfo() const { return m_transInfo; }
    void SetTransInfo(uint32_t info) { m_transInfo = info; }
    uint32_t GetTransInfoEx() const { return m_transInfoEx; }
    void SetTransInfoEx(uint32_t info) { m_transInfoEx = info; }
    uint32_t GetTransFlag() const { return m_transFlag; }
    void SetTransFlag(uint32_t flag) { m_transFlag = flag; }
    uint32_t GetTransFlagEx() const { return m_transFlagEx; }
    void SetTransFlagEx(uint32_t flag) { m_transFlagEx = flag; }
    // Every bit of the mask is set in the flag word.
    bool HasTransFlags(uint32_t mask) const { return (m_transFlag & mask) == mask; }
    const std::string& GetTransName() const { return m_transName; }
    // Keeps at most the first 32 characters.
    void SetTransName(const std::string& name);
    const Library::Utils::CMultiLangString& GetDescription() const { return m_description; }
    Library::Utils::CMultiLangString& GetDescription() { return m_description; }
    void SetDescription(Library::Utils::CMultiLangString description)
    {
        m_description = std::move(description);
    }
    const std::vector<CField>& GetFields() const { return m_fields; }
    std::vector<CField>& GetFields() { return m_fields; }
    void AddField(CField field) { m_fields.push_back(std::move(field)); }
    const std::vector<CPermittedTag>& GetPermittedTags() const { return m_permittedTags; }
    std::vector<CPermittedTag>& GetPermittedTags() { return m_permittedTags; }
    void AddPermittedTag(CPermittedTag tag) { m_permittedTags.push_back(std::move(tag)); }
    bool GetCheckEnumValues() const { return m_checkEnumValues; }
    void SetCheckEnumValues(bool check) { m_checkEnumValues = check; }

    // The first field whose flags hold every bit of the mask / whose field_info equals the word; null.
    const CField* FindFieldByFlags(uint32_t mask) const;
    const CField* FindFieldByInfo(uint32_t info) const;
    // The text of language 0, else the Russian one, else the first present, else empty.
    const std::string& DisplayDescription() const;
    // The fields' texts joined with "|".
    std::string FieldsText() const;
    // "(" + tag text + ")" per permitted tag, joined with "|".
    std::string PermittedTagsText() const;

    // Equal field count, words and name, and every field found by name on the right and equal; the id,
    // the texts, the tags and the enumeration check are not compared.
    bool operator==(const CTransaction& other) const;
    bool operator!=(const CTransaction& other) const { return !(*this == other); }

private:
    uint16_t m_transId = 0;
    uint32_t m_transInfo = 0;
    uint32_t m_transInfoEx = 0;
    uint32_t m_transFlag = 0;
    uint32_t m_transFlagEx = 0;
    std::string m_transName;
    Library::Utils::CMultiLangString m_description;
    std::vector<CField> m_fields;
    std::vector<CPermittedTag> m_permittedTags;
    bool m_checkEnumValues = false;
};

class CTransactionContainer
{
public:
    using List = std::vector<std::unique_ptr<CTransaction>>;

    CTransactionContainer() = default;
    virtual ~CTransactionContainer() = default;
    CTransactionContainer(const CTransactionContainer&) = delete;
    CTransactionContainer& operator=(const CTransactionContainer&) = delete;

    // Appends and indexes the description, taking it; a null pointer does nothing. A taken identifier
    // or name refuses it (Error 31) and leaves it with the caller; true when it was taken.
    bool Add(std::unique_ptr<CTransaction>& description);
    // Adds a description with only this identifier and name; false when refused.
    bool Add(uint16_t id, const std::string& name);
    // Removes and destroys the stored description with the given one's identifier; the position that
    // now holds the next description. An unknown identifier reports Error 63 and changes nothing.
    std::size_t Remove(const CTransaction* description);
    // The description by identifier, name or position; null when absent.
    const CTransaction* FindById(uint16_t id) const;
    const CTransaction* FindByName(const std::string& name) const;
    const CTransaction* At(std::size_t position) const;
    CTransaction* At(std::size_t position);
    bool HasId(uint16_t id) const { return m_byId.Contains(id); }
    bool HasName(const std::string& name) const { return m_byName.Contains(name); }
    // Destroys every stored description, then adds a copy of each given one in order (refused copies
    // are destroyed) and empties the given list.
    void Assign(std::vector<CTransaction>& descriptions);

    std::size_t GetCount() const { return m_list.size(); }
    bool IsEmpty() const { return m_list.empty(); }
    List::const_iterator begin() const { return m_list.begin(); }
    List::const_iterator end() const { return m_list.end(); }

private:
    void Clear();

    List m_list;
    Utils::CUniqueIndex<uint16_t> m_byId;
    Utils::CUniqueIndex<std::string> m_byName;
};
} // namespace TS
