// The security identifier dictionary: kind declaration, stamps, and the alerts it builds and queues.

#include "Containers/Dictionary.h"

#include "Containers/Alert.h"
#include "Containers/MessageQueue.h"

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/SyslogData.h"

#include <algorithm>
#include <cstring>

namespace TS
{
namespace
{
using Library::Utils::CAlertFieldContainerEx;

// Returns a pointer into the name table, or null for a kind the table does not list.
const IdentifierKindName* FindKindName(uint8_t kind)
{
    const auto* it = std::find_if(IdentifierKindNames.begin(), IdentifierKindNames.end(),
                                  [kind](const IdentifierKindName& entry) { return entry.kind == kind; });
    return it == IdentifierKindNames.end() ? nullptr : &*it;
}

// Room for a record composite of a few short identifiers; the buffers double beyond it.
constexpr uint64_t RecordCapacity = 256;
} // namespace

// An unlisted kind gives an empty view, so EncodeKinds still writes its entry, with empty names.
std::string_view IdentifierShortName(uint8_t kind)
{
    const IdentifierKindName* entry = FindKindName(kind);
    return entry == nullptr ? std::string_view() : entry->shortName;
}

std::string_view IdentifierEnglishName(uint8_t kind)
{
    const IdentifierKindName* entry = FindKindName(kind);
    return entry == nullptr ? std::string_view() : entry->englishName;
}

namespace DictionaryAlert
{
// The entries keep the order of the list, and that order gives the bit numbers AppendRecord uses
// in its mask. The casts to a signed byte keep the bits: kind 200 is stored as -56.
CAlertFieldContainerEx EncodeKinds(const IdentifierKindList& kinds)
{
    CAlertFieldContainerEx composite;
    for (const auto& [kind, valueType] : kinds)
    {
        CAlertFieldContainerEx entry(RecordCapacity);
        entry.AddInt8(static_cast<int8_t>(valueType));
        entry.AddString(IdentifierShortName(kind));
        entry.AddInt8(static_cast<int8_t>(kind));
        entry.AddString(IdentifierEnglishName(kind));
        composite.AddComposite(entry);
    }
    return composite;
}

// Packs the code, a presence mask and only the values the record has. Bit p stands for kinds[p],
// and the values follow in the same order, so the two must be read together. With kinds text,
// integer, text and no integer in the record, the mask is 1 + 4 = 5 and two strings follow.
void AppendRecord(CAlertFieldContainerEx& securities, const CSecurityIdentifiers& record,
                  const IdentifierKindList& kinds)
{
    CAlertFieldContainerEx values(RecordCapacity);
    uint16_t mask = 0;
    // Kinds past the last mask bit are left out, as their presence could not be shown.
    const size_t positions = std::min(kinds.size(), MaskBits);
    for (size_t p = 0; p < positions; ++p)
    {
        const auto [kind, valueType] = kinds[p];
        if (valueType == IdentifierValueType::Text)
        {
            const auto it = record.texts.find(kind);
            if (it == record.texts.end())
                continue;
            values.AddString(it->second);
        }
        else if (valueType == IdentifierValueType::Integer)
        {
            const auto it = record.integers.find(kind);
            if (it == record.integers.end())
                continue;
            values.AddInt32(it->second);
        }
        else
        {
            // Another value type leaves its bit clear but still uses up the position, so the kinds
            // after it keep the bit numbers that EncodeKinds implies.
            continue;
        }
        mask = static_cast<uint16_t>(mask | (1u << p));
    }
    CAlertFieldContainerEx composite(RecordCapacity);
    composite.AddString(record.code);
    composite.AddInt16(static_cast<int16_t>(mask));
    composite.AddComposite(values);
    securities.AddComposite(composite);
}

Library::Buffer EncodeBody(std::string_view name, std::string_view key, uint64_t stamp,
                           const CAlertFieldContainerEx& kinds, const CAlertFieldContainerEx& securities)
{
    // Starts with room for both texts and both composites, plus 64 bytes for the stamp and the
    // fields' own overhead, so that the buffer need not grow step by step.
    CAlertFieldContainerEx body(uint64_t{64} + name.size() + key.size() + kinds.Size() + securities.Size());
    body.AddString(name);
    body.AddString(key);
    body.AddInt64(static_cast<int64_t>(stamp));
    body.AddComposite(kinds);
    body.AddComposite(securities);
    return body.TakeBuffer();
}

std::unique_ptr<CAlert> MakeAlert(std::string_view key, Library::Buffer&& body)
{
    auto alert = std::make_unique<CAlert>();
    alert->SetType(AlertType);
    alert->SetSendType(SendType);
    alert->SetFlags(Flags);
    alert->SetExtPermissions(ExtPermissions);
    alert->AddClass(key);
    // SetDataId cuts the key to DataIdWidth, while the body built by EncodeBody carries it whole.
    alert->SetDataId(key);
    alert->SetBody(std::move(body));
    return alert;
}

std::string CutName(std::string_view name)
{
    // Without a zero byte find returns npos, the largest size_t, so the width wins. A name shorter
    // than that is kept whole by substr.
    const size_t end = std::min(name.find('\0'), NameWidth);
    return std::string(name.substr(0, end));
}
} // namespace DictionaryAlert

CDictionary::CDictionary(Library::Thread::Mutex* owner) : m_owner(owner) {}

CDictionary::~CDictionary() = default;

bool CDictionary::Init()
{
    return true;
}

void CDictionary::SetName(std::string_view name)
{
    m_name = DictionaryAlert::CutName(name);
}

bool CDictionary::SetIdentifierKind(uint8_t kind, uint8_t valueType)
{
    if (kind == 0 || valueType == 0)
    {
        LogErrorFormatted(Syslog::Error::ErrorFreeText,
                          "Dictionary '%s': identifier kind %u with value type %u refused [kind and value "
                          "type must not be 0]",
                          m_name.c_str(), unsigned(kind), unsigned(valueType));
        return false;
    }
    const auto declared = [kind](const auto& entry) { return entry.first == kind; };
    // A kind already declared is let through when the list is full, because replacing it does not
    // make the list longer.
    const bool known = std::any_of(m_kinds.begin(), m_kinds.end(), declared);
    if (!known && m_kinds.size() >= DictionaryAlert::MaskBits)
    {
        LogErrorFormatted(Syslog::Error::ErrorFreeText,
                          "Dictionary '%s': identifier kind %u refused [the presence mask holds %zu kinds]",
                          m_name.c_str(), unsigned(kind), DictionaryAlert::MaskBits);
        return false;
    }
    // Declaring a kind again moves it to the end and so changes bit numbers: with kinds 1, 2, 3, a
    // new declaration of 1 gives 2, 3, 1, and kind 1 goes from bit 0 to bit 2.
    std::erase_if(m_kinds, declared);
    m_kinds.emplace_back(kind, valueType);
    return true;
}

void CDictionary::RemoveIdentifierKind(uint8_t kind)
{
    // The kinds behind the removed one each move down one mask bit. An undeclared kind changes
    // nothing.
    std::erase_if(m_kinds, [kind](const auto& entry) { return entry.first == kind; });
}

void CDictionary::SetStamp(const std::string& key, std::string_view text)
{
    m_stamps[key] = Library::Utils::HashText(text);
}

uint64_t CDictionary::GetStamp(const std::string& key) const
{
    // Looks up without inserting; 0 means that no stamp was set for the key.
    const auto it = m_stamps.find(key);
    return it == m_stamps.end() ? 0 : it->second;
}

void CDictionary::Clear()
{
    // Only the stamps and the name go; the declared kinds stay in force.
    m_stamps.clear();
    m_name.clear();
}

std::unique_ptr<CAlert> CDictionary::BuildAlert(const std::string& key, uint64_t stamp,
                                                const std::vector<CSecurityIdentifiers>& records) const
{
    if (key.empty())
        return nullptr;
    // An empty record list still gives an alert, one whose securities composite has no entries.
    CAlertFieldContainerEx securities;
    for (const CSecurityIdentifiers& record : records)
        DictionaryAlert::AppendRecord(securities, record, m_kinds);
    return DictionaryAlert::MakeAlert(
        key,
        DictionaryAlert::EncodeBody(m_name, key, stamp, DictionaryAlert::EncodeKinds(m_kinds), securities));
}

uint64_t CDictionary::LockedStamp(const std::string& key) const
{
    if (m_owner == nullptr)
        return GetStamp(key);
    // The lock covers only the lookup. The number is copied out before it is released, and without
    // an owner mutex the stamp is read directly.
    Library::Thread::Lock lock(*m_owner);
    return GetStamp(key);
}

bool CDictionary::Publish(const SecurityIdentifierMap& map, CMessageQueue* queue) const
{
    if (map.empty() || queue == nullptr)
        return false;
    for (const auto& [key, records] : map)
    {
        const uint64_t stamp = LockedStamp(key);
        // BuildAlert returns null for an empty key, so skipping it here keeps null alerts out of
        // the queue. The result stays true even if all keys were skipped.
        if (key.empty())
            continue;
        queue->Push(BuildAlert(key, stamp, records));
    }
    return true;
}
} // namespace TS
