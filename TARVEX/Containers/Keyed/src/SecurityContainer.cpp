// The security container: index, custom marks and the per-reader description pack.

#include "Containers/SecurityContainer.h"

#include "Containers/Class.h"

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"

#include "zel/RecordApi.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <typeinfo>

namespace TS
{
namespace
{
// One reader slot's pack and the connection it was made for. Process-wide: a reader slot keeps its
// pack from pass to pass; packs are never freed while the process runs.
struct PackEntry
{
    sSecDescPack* pack = nullptr;
    uint32_t connection = 0;
};
std::array<PackEntry, ReaderSlotCount> g_packs{};
std::mutex g_packsLock;

// Names the security being added for the length of the add.
class AddingScope
{
public:
    AddingScope(CSecurity*& adding, CSecurity* security) : m_adding(adding) { m_adding = security; }
    ~AddingScope() { m_adding = nullptr; }
    AddingScope(const AddingScope&) = delete;
    AddingScope& operator=(const AddingScope&) = delete;

private:
    CSecurity*& m_adding;
};

// Casts the records of a walk to CSecurity, asking the run-time type information once for each type
// met in a row: a record of the type seen last lies at the same offset from its security (a type has one
// layout), and the walks go over records of one type.
class CSecurityCast
{
public:
    CSecurity* operator()(CData* data)
    {
        if (data == nullptr)
            return nullptr;
        const std::type_info* type = &typeid(*data);
        if (type != m_type)
        {
            CSecurity* security = dynamic_cast<CSecurity*>(data);
            m_type = type;
            m_isSecurity = security != nullptr;
            m_offset = m_isSecurity ? reinterpret_cast<char*>(security) - reinterpret_cast<char*>(data) : 0;
            return security;
        }
        return m_isSecurity ? reinterpret_cast<CSecurity*>(reinterpret_cast<char*>(data) + m_offset)
                            : nullptr;
    }

private:
    const std::type_info* m_type = nullptr;
    bool m_isSecurity = false;
    std::ptrdiff_t m_offset = 0;
};

void ReportPackFailure(uint32_t code)
{
    CSyslog::Submit(
        AppendSyslogParam(
            AppendSyslogParam(NewSyslogError(Syslog::Error::SendingToVesk, g_Syslog), "SecDescPack"), code),
        g_Syslog);
}
} // namespace

CSecurityContainer::CSecurityContainer(uint32_t minChangeInterval) : CContainer(1, minChangeInterval, 0)
{
    SetName(Name);
    const Library::Thread::Lock lock(GetLock());
    for (uint32_t reader = 0; reader < ReaderSlotCount; ++reader)
        PublishMarks(reader);
}

CSecurityContainer::~CSecurityContainer() = default;

void CSecurityContainer::Clear()
{
    {
        const Library::Thread::Lock lock(GetLock());
        m_index.Clear();
    }
    CContainer::Clear();
}

bool CSecurityContainer::SupportsCustomKind() const
{
    return true;
}

CContainer::CElement* CSecurityContainer::AddSecurity(std::unique_ptr<CSecurity>& security)
{
    if (!security)
        return nullptr;
    const CSecurityKey key = CSecurityIndex::KeyOf(*security);
    CElement* element = nullptr;
    {
        // One look-up takes the key's place; the element list takes the same (recursive) lock.
        const Library::Thread::Lock lock(GetLock());
        const std::optional<CSecurityIndex::Place> place = m_index.PlaceFor(key);
        if (!place)
            return nullptr;
        {
            // Forgotten also when the add throws, so that no later record is taken for this one.
            const AddingScope adding(m_adding, security.get());
            element = AddElement(std::move(security));
        }
        if (element == nullptr)
            return nullptr;
        m_index.Fill(*place, element);
    }
    for (IObserver* observer : m_observers)
        observer->OnSecurityAdded(element);
    return element;
}

CContainer::CElement* CSecurityContainer::FindData(const std::string& classCode,
                                                   const std::string& secCode) const
{
    if (!CSecurityKey::IsExact(classCode, secCode))
        return nullptr;
    const CSecurityKey key(classCode, secCode);
    const Library::Thread::Lock lock(GetLock());
    return m_index.Find(key);
}

CSecurity* CSecurityContainer::FindSecurity(const std::string& classCode, const std::string& secCode) const
{
    CElement* element = FindData(classCode, secCode);
    return element == nullptr ? nullptr : dynamic_cast<CSecurity*>(element->GetData());
}

bool CSecurityContainer::Contains(const std::string& classCode, const std::string& secCode) const
{
    return FindData(classCode, secCode) != nullptr;
}

void CSecurityContainer::PrefetchIndexOf(std::string_view secCode) const
{
    // Without the lock: only a writer changes the index, and writers add one at a time.
    m_index.Prefetch(secCode);
}

sSecDescPack** CSecurityContainer::GetPackSlot(uint32_t reader)
{
    return IsReaderSlot(reader) ? &g_packs[reader].pack : nullptr;
}

std::unique_ptr<CSecurity> CSecurityContainer::CreateSecurity() const
{
    return std::make_unique<CSecurity>();
}

std::unique_ptr<CSecurity> CSecurityContainer::CloneSecurity(const CSecurity& source) const
{
    std::unique_ptr<CSecurity> copy = CreateSecurity();
    if (copy)
        copy->CopyFrom(source);
    return copy;
}

bool CSecurityContainer::SendElement(CData* record, uint16_t packType, uint32_t reader, uint32_t connection)
{
    if (record == nullptr)
        return false;
    if (record->IsKnownTo(reader))
    {
        if (!record->SendRecord(reader, connection, packType))
            return false;
        record->MarkSent(reader);
        return true;
    }
    sSecDescPack** slot = GetPackSlot(reader);
    if (slot == nullptr || *slot == nullptr)
        return false;
    if (!record->PushToPack(reader, *slot))
        return false;
    record->MarkSent(reader);
    return true;
}

bool CSecurityContainer::BeginPass(uint32_t reader, uint32_t connection)
{
    sSecDescPack** slot = GetPackSlot(reader);
    if (slot == nullptr)
        return false;
    const std::lock_guard<std::mutex> guard(g_packsLock);
    PackEntry& entry = g_packs[reader];
    // A pack is bound to its connection: a reader slot that now reads another connection gets a new one,
    // so that a batch never goes out on the connection of an earlier reader.
    if (entry.pack != nullptr && entry.connection != connection)
    {
        delete_sSecDescPack(entry.pack);
        entry.pack = nullptr;
    }
    if (entry.pack == nullptr)
    {
        entry.pack = new_sSecDescPack(connection);
        entry.connection = connection;
        if (entry.pack == nullptr)
            return false;
    }
    zero_sSecDescPack(entry.pack);
    return true;
}

bool CSecurityContainer::EndPass(uint32_t reader)
{
    sSecDescPack** slot = GetPackSlot(reader);
    uint32_t result = 0;
    if (slot != nullptr && *slot != nullptr)
    {
        if (get_sSecDescPack_securities_size(*slot) == 0)
            return true;
        result = send_sSecDescPack(*slot);
        if (result == 0)
            return true;
    }
    ReportPackFailure(result);
    return false;
}

void CSecurityContainer::MarkChanged(uint64_t id)
{
    if (id == NoElementId)
        return;
    if (auto* security = dynamic_cast<CSecurity*>(CElement::FromId(id)->GetData()))
        security->GetParContainer()->MarkValuesChanged();
    CContainer::MarkChanged(id);
}

void CSecurityContainer::SetChangesMarked()
{
    m_changesMarked = true;
    for (CElement* element = GetHead(); element != nullptr; element = element->GetNext())
        OnElementAdded(*element);
}

void CSecurityContainer::OnElementAdded(CElement& element)
{
    if (!m_changesMarked)
        return;
    // The security AddSecurity adds is known to be one without asking its type.
    CSecurity* security =
        element.GetData() == m_adding ? m_adding : dynamic_cast<CSecurity*>(element.GetData());
    if (security != nullptr)
        security->GetParContainer()->TrackChangesByMarks();
}

void CSecurityContainer::MarkChangedCustom(uint64_t id)
{
    for (uint32_t reader = 0; reader < ReaderSlotCount; ++reader)
    {
        if (!IsReaderRegistered(reader))
            continue;
        const Library::Thread::Lock lock(GetLock());
        m_customMarks[reader].insert(id);
        PublishMarks(reader);
    }
    MarkChanged(id);
}

bool CSecurityContainer::TakeCustomMark(uint32_t reader, uint64_t id)
{
    if (!IsReaderSlot(reader))
        return false;
    // The flag is set under the lock before the marked id is queued (MarkChangedCustom), so a reader that
    // took the id from its queue sees it; and a pass asks under the registry's lock, which the writers
    // marking hold. A mark set after this read is as if set after this call.
    if (!HoldsCustomMarks(reader))
        return false;
    const Library::Thread::Lock lock(GetLock());
    std::set<uint64_t>& marks = m_customMarks[reader];
    const bool taken = !marks.empty() && marks.erase(id) == 1;
    PublishMarks(reader);
    return taken;
}

void CSecurityContainer::PublishMarks(uint32_t reader)
{
    SetHoldsCustomMarks(reader, !m_customMarks[reader].empty());
}

void CSecurityContainer::ForgetReader(uint32_t reader)
{
    if (!IsReaderSlot(reader))
        return;
    const Library::Thread::Lock lock(GetLock());
    m_customMarks[reader].clear();
    PublishMarks(reader);
}

void CSecurityContainer::MarkAllKnown(uint32_t reader)
{
    if (!IsReaderSlot(reader))
        return;
    // Read before the walk: a bit lost during it moves the epoch past this value, and the next call walks.
    const uint64_t epoch = CSecurity::UnknownEpoch();
    if (m_knownThrough[reader] == epoch)
        return;
    CSecurityCast cast;
    for (CElement* element = GetHead(); element != nullptr; element = element->GetNext())
    {
        CSecurity* security = cast(element->GetData());
        if (security != nullptr && security->GetSendable() && !security->IsKnownTo(reader))
            security->MarkSent(reader);
    }
    m_knownThrough[reader] = epoch;
}

void CSecurityContainer::RedescribeSecurity(CSecurity& security)
{
    security.ResetDescriptionState();
    security.SetSendable(true);
    for (uint32_t reader = 0; reader < ReaderSlotCount; ++reader)
        if (!IsReaderRegistered(reader))
            security.MarkSent(reader);
}

void CSecurityContainer::AddObserver(IObserver* observer)
{
    if (observer != nullptr)
        m_observers.insert(observer);
}

void CSecurityContainer::RemoveObserver(IObserver* observer)
{
    m_observers.erase(observer);
}
} // namespace TS
