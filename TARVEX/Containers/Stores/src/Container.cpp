// Elements, per-reader queues and the deferred destruction of cleared elements.

#include "Containers/Container.h"

#include "Containers/FixedBlocks.h"

#include "Containers/CacheLines.h"

#include <algorithm>

#include <bit>

namespace TS
{
namespace
{
// Gives the reader's bit as used in m_queuedFor and m_registeredSlots: reader 0 has 0x1, reader 19
// has 0x80000. The shift is undefined from 32 on, so the slot has to be checked before it gets
// here.
constexpr uint32_t BitOf(uint32_t reader)
{
    return 1u << reader;
}
} // namespace

// The element clamps its line count to its own constant, so that constant has to equal the limit
// in CacheLines; changing just one of them stops the build.
static_assert(CContainer::CElement::MaxPassLines == CacheLines::MaxLines);

// m_passLines is PassBytes rounded up to whole cache lines and held between 1 and MaxPassLines: 0
// bytes still count as 1 line, exactly LineBytes as 1, LineBytes + 1 as 2. A null record leaves
// the field at its initial value.
CContainer::CElement::CElement(std::unique_ptr<CData> record) : m_record(std::move(record))
{
    if (m_record)
        m_passLines = static_cast<uint8_t>(std::clamp<std::size_t>(
            (m_record->PassBytes() + CacheLines::LineBytes - 1) / CacheLines::LineBytes, 1, MaxPassLines));
}

CContainer::CElement::~CElement() = default;

// Elements come from RecordBlocks, so they have to go back through the delete below, which returns
// the block together with its size.
void* CContainer::CElement::operator new(std::size_t size)
{
    return RecordBlocks().Take(size);
}

void CContainer::CElement::operator delete(void* element, std::size_t size) noexcept
{
    RecordBlocks().Give(element, size);
}

// The generation is read before the scope is counted as open, so a Clear that falls between the
// two steps leaves this scope with a number lower than the container's current one.
CContainer::CReadScope::CReadScope(CContainer& container)
    : m_container(container), m_generation(container.m_generation.load(std::memory_order_acquire))
{
    m_container.OpenScope();
}

// Closing the last open scope destroys the lists Clear has set aside, so leaving a scope can take
// as long as destroying all their records.
CContainer::CReadScope::~CReadScope()
{
    m_container.CloseScope();
}

CContainer::CContainer(uint8_t publish, uint32_t minChangeInterval, uint32_t maxPerPass)
    : m_minChangeInterval(minChangeInterval), m_publish(publish), m_maxPerPass(maxPerPass)
{
    for (uint32_t reader = 0; reader < ReaderSlotCount; ++reader)
    {
        {
            const Library::Thread::Lock guard(m_lock);
            m_queues[reader].clear();
        }
        // The flag starts set, so the first TakeChangedFlag on a slot answers true even if nothing
        // has been added.
        m_changed[reader].store(1, std::memory_order_release);
        m_lastPassTick[reader].store(0, std::memory_order_release);
        m_registered[reader].store(0, std::memory_order_release);
        // Starts true because a derived container may choose its marks without ever saying whether
        // a reader holds some; until told otherwise, the pass has to ask it.
        m_holdsCustomMarks[reader].store(true, std::memory_order_release);
    }
}

CContainer::~CContainer()
{
    // Derived containers have cleared their own state; no reader may run any more.
    CContainer::Clear();
    const std::lock_guard<std::mutex> guard(m_scopeLock);
    // Clear sets the list aside instead of destroying it while a scope is counted as open, so
    // whatever is still parked here is destroyed now.
    for (CElement* head : m_retired)
        DestroyList(head);
    m_retired.clear();
}

uint64_t CContainer::GetCount() const
{
    return m_count.load(std::memory_order_acquire);
}

// Registrations survive: each slot's queue is emptied, its flag set and its tick zeroed, and
// readers then collect what is added later. Ids handed out before must not be used with the
// container afterwards, as their elements are destroyed now or when the last read scope closes.
void CContainer::Clear()
{
    CElement* head = nullptr;
    {
        // Queues and list go together, so a reader registering meanwhile sees either the old list with
        // its queue emptied afterwards or the new, empty list.
        const Library::Thread::Lock guard(m_lock);
        m_generation.fetch_add(1, std::memory_order_acq_rel);
        for (uint32_t reader = 0; reader < ReaderSlotCount; ++reader)
        {
            // The elements' m_queuedFor bits are left as they are, since the elements leave the
            // list in the same locked step. EmptyQueueLocked, whose elements stay, has to clear
            // them.
            ReaderQueue().swap(m_queues[reader]);
            m_changed[reader].store(1, std::memory_order_release);
            m_lastPassTick[reader].store(0, std::memory_order_release);
        }
        head = m_head.exchange(nullptr, std::memory_order_acq_rel);
        m_tail.store(nullptr, std::memory_order_release);
        m_count.store(0, std::memory_order_release);
    }
    if (head == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> guard(m_scopeLock);
        // A reader inside a scope may still stand on one of these elements, so only the head is
        // parked. Two Clears during one scope park two heads, and CloseScope destroys both lists.
        if (m_openScopes != 0)
        {
            m_retired.push_back(head);
            return;
        }
    }
    // Runs outside both locks, so record destructors hold up neither writers nor scopes.
    DestroyList(head);
}

// The id is turned back into its element and written to, so it must belong to an element that
// still exists. NoElementId is ignored.
void CContainer::MarkChanged(uint64_t id)
{
    if (id == NoElementId)
        return;
    CElement* element = CElement::FromId(id);
    bool locked = false;
    for (uint32_t reader = 0; reader < ReaderSlotCount; ++reader)
    {
        if (m_registered[reader].load(std::memory_order_acquire) == 0)
            continue;
        // The lock is taken at the first registered reader and kept for the rest of the loop; with
        // no reader registered, the call never locks.
        if (!locked)
        {
            m_lock.Lock();
            locked = true;
        }
        EnqueueLocked(reader, element);
    }
    if (locked)
        m_lock.Unlock();
}

// The record is marked as sent only after SendRecord succeeds, so a failed send leaves the
// reader's sent state as it was.
bool CContainer::SendElement(CData* record, uint16_t packType, uint32_t reader, uint32_t connection)
{
    if (record == nullptr)
        return false;
    if (!record->SendRecord(reader, connection, packType))
        return false;
    record->MarkSent(reader);
    return true;
}

bool CContainer::SupportsCustomKind() const
{
    return false;
}

bool CContainer::BeginPass(uint32_t /*reader*/, uint32_t /*connection*/)
{
    return true;
}

bool CContainer::EndPass(uint32_t /*reader*/)
{
    return true;
}

void CContainer::MarkChangedCustom(uint64_t /*id*/) {}

// AddElement calls this before the element is linked or queued, so an override works on an element
// no list walk can reach yet.
void CContainer::OnElementAdded(CElement& /*element*/) {}

bool CContainer::TakeCustomMark(uint32_t /*reader*/, uint64_t /*id*/)
{
    return false;
}

void CContainer::MarkAllKnown(uint32_t /*reader*/) {}

// ReleaseReader calls this with m_lock held, so an override must not wait for a thread that needs
// that lock.
void CContainer::ForgetReader(uint32_t /*reader*/) {}

CContainer::CElement* CContainer::AddElement(std::unique_ptr<CData> record)
{
    if (!record)
        return nullptr;
    // Counted before it is linked, so GetCount can briefly be one ahead of what a walk from the
    // head finds.
    m_count.fetch_add(1, std::memory_order_acq_rel);
    auto* element = new CElement(std::move(record));
    OnElementAdded(*element);
    // One writer at a time appends; readers walking the list see the old or the new end.
    CElement* tail = m_tail.load(std::memory_order_acquire);
    if (tail == nullptr)
        m_head.store(element, std::memory_order_release);
    else
        tail->m_next.store(element, std::memory_order_release);
    m_tail.store(element, std::memory_order_release);

    // The element is linked before the lock is taken. A reader registering in between finds it in
    // its list walk, and one that registered earlier gets it from the loop below; the m_queuedFor
    // bit prevents a second entry while the first is still queued.
    const Library::Thread::Lock guard(m_lock);
    // Visits just the set bits, lowest first: slots & (slots - 1) drops the lowest one, so
    // 0b100101 gives readers 0, 2 and 5.
    for (uint32_t slots = m_registeredSlots; slots != 0; slots &= slots - 1)
        EnqueueLocked(static_cast<uint32_t>(std::countr_zero(slots)), element);
    return element;
}

// Takes the lowest free slot and queues the whole list for it in append order, so a late reader
// starts with every element present. Answers NoReaderSlot when none is free.
uint32_t CContainer::RegisterReader()
{
    const Library::Thread::Lock guard(m_lock);
    for (uint32_t reader = 0; reader < ReaderSlotCount; ++reader)
    {
        if (m_registered[reader].load(std::memory_order_acquire) != 0)
            continue;
        m_registered[reader].store(1, std::memory_order_release);
        m_registeredSlots |= BitOf(reader);
        // ResetReader locks m_lock again while it is held here, so the mutex has to let its owner
        // re-enter.
        ResetReader(reader);
        for (CElement* element = GetHead(); element != nullptr; element = element->GetNext())
            EnqueueLocked(reader, element);
        return reader;
    }
    return NoReaderSlot;
}

// m_registered and m_registeredSlots describe the same thing and must change together: MarkChanged
// reads the first, AddElement the second.
void CContainer::ReleaseReader(uint32_t reader)
{
    if (!IsReaderSlot(reader))
        return;
    const Library::Thread::Lock guard(m_lock);
    EmptyQueueLocked(reader);
    m_registered[reader].store(0, std::memory_order_release);
    m_registeredSlots &= ~BitOf(reader);
    ForgetReader(reader);
    m_changed[reader].store(1, std::memory_order_release);
    m_lastPassTick[reader].store(0, std::memory_order_release);
}

// Drops what is queued without queuing the list again; only RegisterReader does that. The
// registration is not touched.
void CContainer::ResetReader(uint32_t reader)
{
    if (!IsReaderSlot(reader))
        return;
    {
        const Library::Thread::Lock guard(m_lock);
        EmptyQueueLocked(reader);
    }
    m_changed[reader].store(1, std::memory_order_release);
    m_lastPassTick[reader].store(0, std::memory_order_release);
}

void CContainer::EnqueueForReader(uint32_t reader, uint64_t id)
{
    if (!IsReaderSlot(reader) || id == NoElementId ||
        m_registered[reader].load(std::memory_order_acquire) == 0)
        return;
    const Library::Thread::Lock guard(m_lock);
    EnqueueLocked(reader, CElement::FromId(id));
}

bool CContainer::TakeChangedFlag(uint32_t reader)
{
    // The exchange reads and clears in one step, so a change flagged just afterwards stays for the
    // next call.
    return IsReaderSlot(reader) && m_changed[reader].exchange(0, std::memory_order_acq_rel) != 0;
}

uint64_t CContainer::GetQueueBack(uint32_t reader) const
{
    if (!IsReaderSlot(reader))
        return NoElementId;
    const Library::Thread::Lock guard(m_lock);
    const ReaderQueue& queue = m_queues[reader];
    return queue.empty() ? NoElementId : queue.back();
}

uint64_t CContainer::GetQueueSize(uint32_t reader) const
{
    if (!IsReaderSlot(reader))
        return 0;
    const Library::Thread::Lock guard(m_lock);
    return m_queues[reader].size();
}

// Unlike SetChangedFor, this also forgets the time of the last pass.
void CContainer::MarkReaderDirty(uint32_t reader)
{
    if (!IsReaderSlot(reader))
        return;
    m_changed[reader].store(1, std::memory_order_release);
    m_lastPassTick[reader].store(0, std::memory_order_release);
}

bool CContainer::IsReaderRegistered(uint32_t reader) const
{
    return IsReaderSlot(reader) && m_registered[reader].load(std::memory_order_acquire) != 0;
}

bool CContainer::IsChangedFor(uint32_t reader) const
{
    return IsReaderSlot(reader) && m_changed[reader].load(std::memory_order_acquire) != 0;
}

void CContainer::SetChangedFor(uint32_t reader)
{
    if (IsReaderSlot(reader))
        m_changed[reader].store(1, std::memory_order_release);
}

uint32_t CContainer::GetLastPassTick(uint32_t reader) const
{
    return IsReaderSlot(reader)
               ? static_cast<uint32_t>(m_lastPassTick[reader].load(std::memory_order_acquire))
               : 0;
}

void CContainer::SetLastPassTick(uint32_t reader, uint32_t tick)
{
    if (IsReaderSlot(reader))
        m_lastPassTick[reader].store(tick, std::memory_order_release);
}

// Needs m_lock held and a valid slot. An element has at most one entry per reader: its bit says it
// is queued, and a repeated mark keeps its old place. The flag is set either way.
void CContainer::EnqueueLocked(uint32_t reader, CElement* element)
{
    const uint32_t bit = BitOf(reader);
    if ((element->m_queuedFor & bit) == 0)
    {
        element->m_queuedFor |= bit;
        m_queues[reader].push_back(element->GetId());
    }
    m_changed[reader].store(1, std::memory_order_release);
}

// Needs m_lock held. Each bit is cleared along with its entry; an element left with its bit set
// would never be queued for this reader again.
void CContainer::EmptyQueueLocked(uint32_t reader)
{
    const uint32_t bit = BitOf(reader);
    ReaderQueue& queue = m_queues[reader];
    for (const uint64_t id : queue)
        CElement::FromId(id)->m_queuedFor &= ~bit;
    ReaderQueue().swap(queue);
}

void CContainer::DestroyList(CElement* head)
{
    while (head != nullptr)
    {
        // The successor is fetched first, because head is gone after the delete.
        CElement* next = head->GetNext();
        // The next record is read while this one is destroyed: the list's records lie anywhere.
        if (next != nullptr)
            __builtin_prefetch(next->GetData());
        delete head;
        head = next;
    }
}

void CContainer::OpenScope()
{
    const std::lock_guard<std::mutex> guard(m_scopeLock);
    ++m_openScopes;
}

void CContainer::CloseScope()
{
    std::vector<CElement*> dead;
    {
        const std::lock_guard<std::mutex> guard(m_scopeLock);
        if (--m_openScopes == 0)
            dead.swap(m_retired);
    }
    // The lists were swapped out under the lock and are destroyed after it is released, so other
    // scopes can open and close meanwhile.
    for (CElement* head : dead)
        DestroyList(head);
}
} // namespace TS
