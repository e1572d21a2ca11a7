#pragma once
// One parameter description of a class: identity, flags, scale, info words, names per language and,
// for enumerated parameters, the allowed values per language with their '|'-joined text.

#include "NameTables/NameTables.h"

#include "foundation/Utils/MultiLangString.h"
#include "foundation/Utils/NullableValue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace TS::Data
{
class CParameter
{
public:
    // Longest joined enumeration text of one language (separators included).
    static constexpr std::size_t MaxJoinedEnumLength = 512;

    // A description named `dbName`: numbers zero, no names, no values, send position null.
    explicit CParameter(std::string dbName = {});
    // Copies every field but the send position, which starts null in the copy.
    CParameter(const CParameter& other);
    // Copies every field but the send position, which keeps the target's.
    CParameter& operator=(const CParameter& other);
    // Moves relocate the same description (send position included), so a vector may grow safely.
    CParameter(CParameter&& other) noexcept = default;
    CParameter& operator=(CParameter&& other) noexcept = default;
    ~CParameter() = default;

    // Equal when identity, numbers, names and enumeration lists are; the send position is ignored.
    bool operator==(const CParameter& other) const;

    // Adds a value to the language's list: false for a byte-identical duplicate (silently) and when the
    // joined text would pass 512 bytes (Error 63 logged); a language's first value is always taken.
    bool AddEnumValue(Library::Lang lang, const std::string& value);
    // True when the value is already listed, otherwise AddEnumValue.
    bool EnsureEnumValue(Library::Lang lang, const std::string& value);
    // The language's values joined with '|' in list order; empty when it has no list.
    std::string JoinedEnumValues(Library::Lang lang) const;
    // The language's values, or one shared empty list.
    const std::vector<std::string>& EnumValues(Library::Lang lang) const;
    // 0-based position of the first value equal to `value` (byte for byte when exact, else after
    // Windows-1251 upper-case folding of both), or null.
    Library::Utils::CNullableValue<uint32_t> FindEnumIndex(Library::Lang lang, const std::string& value,
                                                           bool exact) const;
    // Calls `callback` once per language that has values, in ascending order.
    void ForEachEnumLanguage(const std::function<void(Library::Lang)>& callback) const;

    // Bit 0 of the flags (PAR_F_DOUBLE): the parameter carries double values.
    bool IsDouble() const { return (flags & PAR_F_DOUBLE) != 0; }
    // Position in the class's send list of its kind.
    void SetSendPosition(uint64_t index) { m_sendPosition.Set(index); }
    const Library::Utils::CNullableValue<uint64_t>& GetSendPosition() const { return m_sendPosition; }

    const std::string& GetDbName() const { return db_name; }

    uint8_t par_id = 0;
    uint16_t flags = 0;
    uint16_t scale = 0;
    uint32_t par_info = 0;
    uint32_t par_info_ex = 0;
    Library::Utils::CMultiLangString short_name;
    Library::Utils::CMultiLangString long_name;
    std::string db_name;

private:
    std::map<Library::Lang, std::vector<std::string>> m_enumValues;
    Library::Utils::CNullableValue<uint64_t> m_sendPosition;
};
} // namespace TS::Data
