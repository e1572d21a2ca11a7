// The online dictionary: reading dictionary alert bodies, the lookups over what they held, and the
// merged alert of several keys.

#include "Containers/OnlineDictionary.h"

#include "Containers/Alert.h"

#include "foundation/Utils/Format.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace TS
{
using Library::Utils::CAlertFieldContainerEx;
using Library::Utils::CAlertParseError;
using Library::Utils::CAlertParserEx;
namespace FieldType = Library::Utils::AlertFieldType;

namespace
{
// The next field of the reader, which must be of `type`; a missing field or another type is refused.
void Expect(CAlertParserEx& reader, int16_t type, const char* name)
{
    if (!reader.HasMoreFields())
        throw CAlertParseError::Format("Missing field, expected [%s]", name);
    const int16_t actual = reader.PeekType();
    // A sized composite is accepted where a composite is expected, since ReadComposite is used for
    // both; other types must match exactly.
    if (actual != type && !(type == FieldType::Composite && actual == FieldType::SizedComposite))
        throw CAlertParseError::Format("Invalid field type [%d], expected [%s]", actual, name);
}

std::string ReadText(CAlertParserEx& reader)
{
    Expect(reader, FieldType::String, "String");
    std::string text;
    reader.ReadString(text);
    return text;
}

// The caller pairs T with the wire type, as in uint16_t with Int16; only the wire type is checked
// here.
template <typename T> T ReadInteger(CAlertParserEx& reader, int16_t type, const char* name)
{
    Expect(reader, type, name);
    T value = 0;
    reader.ReadField(value);
    return value;
}

CAlertParserEx ReadNested(CAlertParserEx& reader)
{
    Expect(reader, FieldType::Composite, "Composite");
    return reader.ReadComposite();
}

// Skips the reader's unread fields, nested ones field by field so that every malformed one throws,
// and refuses a reader whose fields ran past the bytes.
void Drain(CAlertParserEx& reader)
{
    while (reader.HasMoreFields())
    {
        const int16_t type = reader.PeekType();
        if (type == FieldType::Composite || type == FieldType::SizedComposite)
        {
            CAlertParserEx nested = reader.ReadComposite();
            Drain(nested);
        }
        else
        {
            reader.SkipField();
        }
    }
    if (reader.Position() > reader.Size())
        throw CAlertParseError("Field past the end of the body");
}

// Searches one key's table for a kind in one of two ways: with ofCode it matches the security code
// and ignores `wanted`, without it it matches the value. It stops at the first match and fills
// only the outputs whose pointers are given, so one routine serves the Get, Find and Has methods.
template <typename Map, typename Value>
bool FindFirst(const Map& tables, uint8_t kind, const std::string& key, const Value& wanted,
               std::string* code, const std::string* ofCode, Value* value)
{
    const auto table = tables.find(key);
    if (table == tables.end())
        return false;
    const auto [begin, end] = table->second.equal_range(kind);
    for (auto it = begin; it != end; ++it)
    {
        const auto& entry = it->second;
        if (ofCode != nullptr ? entry.code == *ofCode : entry.value == wanted)
        {
            if (code != nullptr)
                *code = entry.code;
            if (value != nullptr)
                *value = entry.value;
            return true;
        }
    }
    return false;
}
} // namespace

COnlineDictionary::COnlineDictionary() = default;

COnlineDictionary::~COnlineDictionary() = default;

void COnlineDictionary::SetName(std::string_view name)
{
    // This name goes into the alerts BuildAlert makes; names read from bodies are kept separately,
    // per key, in the headers.
    m_name = DictionaryAlert::CutName(name);
}

// Reads a body in its fixed field order: name, key, stamp, kinds, then securities. The header
// decides whether the rest is read at all, and the kinds must come first because they give the
// securities' masks their meaning. An empty body is ignored.
void COnlineDictionary::Update(const void* data, uint64_t size)
{
    if (size == 0)
        return;
    if (data == nullptr)
        throw Library::Utils::ExceptionF("Dictionary body of %llu bytes without its bytes",
                                         static_cast<unsigned long long>(size));
    try
    {
        CAlertParserEx reader(size, data);
        const std::string name = ReadText(reader);
        const std::string key = ReadText(reader);
        const auto stamp = ReadInteger<uint64_t>(reader, FieldType::Int64, "Int64");
        if (!StoreHeader(key, name, stamp))
            return;
        const IdentifierKindList& kinds = ReadKinds(reader, key);
        ReadSecurities(reader, key, kinds);
        // Extra fields after the securities are tolerated, but they must still be well formed.
        Drain(reader);
    }
    catch (const CAlertParseError& error)
    {
        // Callers see parse failures as the same exception type as the missing-bytes case. The
        // message is passed as an argument so that a percent sign in it is not taken as
        // formatting.
        throw Library::Utils::ExceptionF("%s", error.what());
    }
}

// Returns true when the body has to be read, which is the case for a new key or a changed stamp.
bool COnlineDictionary::StoreHeader(const std::string& key, const std::string& name, uint64_t stamp)
{
    const auto [header, created] = m_headers.try_emplace(key);
    if (created)
    {
        // The name is taken only when the key first appears; later bodies for that key do not
        // change it until Clear.
        header->second.name = DictionaryAlert::CutName(name);
    }
    else
    {
        // Stamps are compared for equality, not order: after stamp 5, another 5 is skipped while
        // both 4 and 6 replace the data. A new key does not reach this test, so even a first stamp
        // of 0 is read.
        if (header->second.stamp == stamp)
            return false;
        // The key's tables start again; the indexes keep what earlier bodies put there.
        m_securities.erase(key);
        // The key's kinds need no erasing, because ReadKinds overwrites the whole list.
        m_texts.erase(key);
        m_integers.erase(key);
    }
    header->second.stamp = stamp;
    return true;
}

// Returns a reference into m_kinds that ReadSecurities uses straight away. A kind's position in
// this list is its bit number in the securities' masks, so the wire order must be kept.
const IdentifierKindList& COnlineDictionary::ReadKinds(CAlertParserEx& reader, const std::string& key)
{
    // Built locally and stored only when every entry has parsed, so a malformed entry leaves the
    // key's previous list in place.
    IdentifierKindList kinds;
    {
        CAlertParserEx composite = ReadNested(reader);
        while (composite.HasMoreFields())
        {
            CAlertParserEx entry = ReadNested(composite);
            const auto valueType = ReadInteger<uint8_t>(entry, FieldType::Int8, "Int8");
            ReadText(entry); // short name, not kept
            const auto kind = ReadInteger<uint8_t>(entry, FieldType::Int8, "Int8");
            ReadText(entry); // English name, not kept
            if (valueType == 0)
                throw CAlertParseError("Invalid identifier type");
            if (kind == 0)
                throw CAlertParseError::Format("Invalid identifier info [type=%d]", int(valueType));
            // Fields after the four known ones are skipped, which lets an entry carry more than is
            // read here.
            Drain(entry);
            kinds.emplace_back(kind, valueType);
        }
        Drain(composite);
    }
    IdentifierKindList& stored = m_kinds[key];
    stored = std::move(kinds);
    return stored;
}

// Each security holds a code, a mask and a nested composite of values. Every value read goes to
// three places: the record, the key's own table for lookups within that key, and the index that
// spans all keys.
void COnlineDictionary::ReadSecurities(CAlertParserEx& reader, const std::string& key,
                                       const IdentifierKindList& kinds)
{
    CAlertParserEx securities = ReadNested(reader);
    // Kinds beyond the width of the mask have no bit, so no value can be read for them.
    const size_t positions = std::min(kinds.size(), DictionaryAlert::MaskBits);
    while (securities.HasMoreFields())
    {
        CAlertParserEx composite = ReadNested(securities);
        CSecurityIdentifiers record;
        record.code = ReadText(composite);
        const auto mask = ReadInteger<uint16_t>(composite, FieldType::Int16, "Int16");
        {
            CAlertParserEx values = ReadNested(composite);
            for (size_t p = 0; p < positions; ++p)
            {
                // Values are present only for set bits, in ascending position. With mask 5 (bits 0
                // and 2), the first value belongs to kinds[0] and the second to kinds[2]; kinds[1]
                // consumes no field.
                if ((mask >> p & 1u) == 0)
                    continue;
                const auto [kind, valueType] = kinds[p];
                if (valueType == IdentifierValueType::Text)
                {
                    const std::string text = ReadText(values);
                    record.SetText(kind, text);
                    m_texts[key].emplace(kind, Entry<std::string>{record.code, text});
                    m_textIndex[kind][text].emplace_back(record.code, key);
                }
                else if (valueType == IdentifierValueType::Integer)
                {
                    const auto value = ReadInteger<uint32_t>(values, FieldType::Int32, "Int32");
                    record.SetInteger(kind, value);
                    m_integers[key].emplace(kind, Entry<uint32_t>{record.code, value});
                    // The index is keyed by signed integers while the tables keep unsigned ones,
                    // so 4294967295 is filed under -1, and FindByInteger has to be asked for -1.
                    m_integerIndex[kind][static_cast<int32_t>(value)].emplace_back(record.code, key);
                }
            }
            Drain(values);
        }
        Drain(composite);
        // The code is copied out first because the record holding it is moved in the same call. If
        // a body repeats a code, its last record is the one kept here.
        std::string code = record.code;
        m_securities[key].insert_or_assign(std::move(code), std::move(record));
    }
    Drain(securities);
}

// Dropping the headers also forgets the stamps, so a body seen before is read again in full. The
// name given by SetName stays.
void COnlineDictionary::Clear()
{
    m_headers.clear();
    m_securities.clear();
    m_kinds.clear();
    m_texts.clear();
    m_integers.clear();
    m_textIndex.clear();
    m_integerIndex.clear();
}

bool COnlineDictionary::HasData() const
{
    // Headers and kinds alone do not count: a body without securities leaves this false if no
    // other key has any.
    return !m_securities.empty();
}

uint64_t COnlineDictionary::GetStamp(const std::string& key) const
{
    const auto it = m_headers.find(key);
    // An unknown key gives 0, which cannot be told apart from a stored stamp of 0.
    return it == m_headers.end() ? 0 : it->second.stamp;
}

// Unknown keys add nothing and a repeated key counts twice: stamps 3 and 4 plus an unknown key
// give 7. The sum wraps on overflow, being unsigned.
uint64_t COnlineDictionary::GetStampSum(const std::vector<std::string>& keys) const
{
    uint64_t sum = 0;
    for (const std::string& key : keys)
        sum += GetStamp(key);
    return sum;
}

std::string COnlineDictionary::GetName(const std::string& key) const
{
    const auto it = m_headers.find(key);
    return it == m_headers.end() ? std::string() : it->second.name;
}

bool COnlineDictionary::HasSecurity(const std::string& key, const std::string& code) const
{
    const auto it = m_securities.find(key);
    return it != m_securities.end() && it->second.count(code) != 0;
}

IdentifierKindList COnlineDictionary::GetKinds(const std::string& key) const
{
    const auto it = m_kinds.find(key);
    return it == m_kinds.end() ? IdentifierKindList() : it->second;
}

bool COnlineDictionary::GetText(uint8_t kind, const std::string& key, const std::string& code,
                                std::string& text) const
{
    text.clear();
    // Passing the code switches FindFirst to matching by security, so the empty string is just a
    // placeholder that is not compared.
    return FindFirst(m_texts, kind, key, std::string(), nullptr, &code, &text);
}

bool COnlineDictionary::GetInteger(uint8_t kind, const std::string& key, const std::string& code,
                                   uint32_t& value) const
{
    value = 0;
    return FindFirst(m_integers, kind, key, uint32_t{0}, nullptr, &code, &value);
}

bool COnlineDictionary::FindSecurityByText(uint8_t kind, const std::string& key, const std::string& text,
                                           std::string& code) const
{
    code.clear();
    // The template arguments are spelled out because Value cannot be deduced from the null pointer
    // passed for it.
    return FindFirst<decltype(m_texts), std::string>(m_texts, kind, key, text, &code, nullptr, nullptr);
}

bool COnlineDictionary::FindSecurityByInteger(uint8_t kind, const std::string& key, uint32_t value,
                                              std::string& code) const
{
    code.clear();
    return FindFirst<decltype(m_integers), uint32_t>(m_integers, kind, key, value, &code, nullptr, nullptr);
}

bool COnlineDictionary::HasText(uint8_t kind, const std::string& key, const std::string& text) const
{
    return FindFirst<decltype(m_texts), std::string>(m_texts, kind, key, text, nullptr, nullptr, nullptr);
}

bool COnlineDictionary::HasInteger(uint8_t kind, const std::string& key, uint32_t value) const
{
    return FindFirst<decltype(m_integers), uint32_t>(m_integers, kind, key, value, nullptr, nullptr, nullptr);
}

// Searches across all keys and returns pairs of security code and key. The list is replaced on
// success and left untouched on failure. Since the index outlives replaced bodies, a pair may
// repeat or name a security its key no longer holds; HasSecurity tells which are current.
bool COnlineDictionary::FindByText(uint8_t kind, const std::string& text, SecurityRefList& list) const
{
    const auto byKind = m_textIndex.find(kind);
    if (byKind == m_textIndex.end())
        return false;
    const auto refs = byKind->second.find(text);
    if (refs == byKind->second.end())
        return false;
    list = refs->second;
    return true;
}

bool COnlineDictionary::FindByInteger(uint8_t kind, int32_t value, SecurityRefList& list) const
{
    const auto byKind = m_integerIndex.find(kind);
    if (byKind == m_integerIndex.end())
        return false;
    const auto refs = byKind->second.find(value);
    if (refs == byKind->second.end())
        return false;
    list = refs->second;
    return true;
}

// Merges several keys into one alert in two passes: first the union of their kinds, then the
// securities encoded against that union. Keys without data are skipped, and the order of the keys
// decides both kind positions and which duplicate security is used.
std::unique_ptr<CAlert> COnlineDictionary::BuildAlert(const std::vector<std::string>& keys,
                                                      const std::string& alertKey) const
{
    IdentifierKindList merged;
    for (const std::string& key : keys)
    {
        const auto kinds = m_kinds.find(key);
        if (kinds == m_kinds.end())
            continue;
        // Kinds are compared together with their value type, so one kind declared with two types
        // takes two positions. Lists A, B and B, C merge into A, B, C.
        for (const auto& pair : kinds->second)
            if (std::find(merged.begin(), merged.end(), pair) == merged.end())
                merged.push_back(pair);
    }
    CAlertFieldContainerEx securities;
    // The views point at the codes stored in m_securities, which this const method does not
    // modify, so they stay valid throughout.
    std::set<std::string_view> written;
    for (const std::string& key : keys)
    {
        const auto table = m_securities.find(key);
        if (table == m_securities.end())
            continue;
        // A code present under several keys is written once, with the record of the first key that
        // has it.
        for (const auto& [code, record] : table->second)
            if (written.insert(code).second)
                DictionaryAlert::AppendRecord(securities, record, merged);
    }
    // The records and the kinds list must use the same merged order, or mask bits would point at
    // the wrong kinds. The stamp is the sum over the keys, so it normally changes when one of them
    // is updated.
    return DictionaryAlert::MakeAlert(
        alertKey, DictionaryAlert::EncodeBody(m_name, alertKey, GetStampSum(keys),
                                              DictionaryAlert::EncodeKinds(merged), securities));
}

std::unique_ptr<CAlert> COnlineDictionary::BuildAlert(const std::string& key,
                                                      const std::string& alertKey) const
{
    return BuildAlert(std::vector<std::string>{key}, alertKey);
}
} // namespace TS
