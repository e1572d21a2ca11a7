/*
 * Keeps records in a singly linked list that several readers walk at their own pace. Push appends
 * at the tail, Next moves a reader's cursor one element on, and Purge drops elements from the
 * front once no registered reader needs them. A cursor points at the element its reader took last,
 * and null means it starts at the head. The list, cursors, registrations and settings are all
 * guarded by m_lock.
 */
#include "Containers/MessageQueue.h"

namespace TS
{
using Guard = Library::Thread::Lock;

CMessageQueue::CElement::CElement(std::unique_ptr<CData> record) : m_record(std::move(record)) {}

CMessageQueue::CElement::~CElement() = default;

CMessageQueue::CMessageQueue() = default;

CMessageQueue::~CMessageQueue()
{
    Guard guard(m_lock);
    DestroyAll();
}

// Needs m_lock held. Registrations stay, and with their cursors at null the readers begin with the
// next record pushed.
void CMessageQueue::DestroyAll()
{
    m_cursors.fill(nullptr);
    for (CElement* element = m_head; element != nullptr;)
    {
        CElement* next = element->m_next;
        delete element;
        element = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
}

// The record stays owned by the queue: Purge spares it while the cursor stands on it, but Clear
// destroys it. Null means either nothing new or a slot that is not registered.
CData* CMessageQueue::Next(uint32_t reader)
{
    Guard guard(m_lock);
    if (!IsReaderSlot(reader) || !m_registered[reader])
        return nullptr;
    CElement*& cursor = m_cursors[reader];
    CElement* next = cursor != nullptr ? cursor->m_next : m_head;
    if (next == nullptr)
        return nullptr;
    cursor = next;
    return next->GetRecord();
}

void CMessageQueue::Push(std::unique_ptr<CData> record)
{
    if (!record)
        return;
    // Allocated before the lock is taken, so readers do not wait for it.
    auto element = std::make_unique<CElement>(std::move(record));
    Guard guard(m_lock);
    CElement* added = element.release();
    if (m_tail == nullptr)
        m_head = added;
    else
        m_tail->m_next = added;
    m_tail = added;
    ++m_count;
}

void CMessageQueue::Clear()
{
    Guard guard(m_lock);
    DestroyAll();
}

// An element stays while a registered reader has not started (its cursor is null: it still has to
// take the element) or its cursor is on it (Next moves on from there).
bool CMessageQueue::HeldBack(const CElement* element) const
{
    // Purge asks this for the head only: a cursor further down has already passed it. One
    // registered reader that never calls Next therefore keeps the whole list.
    for (uint32_t slot = 0; slot < ReaderSlotCount; ++slot)
        if (m_registered[slot] && (m_cursors[slot] == nullptr || m_cursors[slot] == element))
            return true;
    return false;
}

void CMessageQueue::Purge()
{
    Guard guard(m_lock);
    // With A, B, C queued and the slowest cursor on B, A is dropped and the loop stops at B.
    while (m_head != nullptr && !HeldBack(m_head))
    {
        CElement* dropped = m_head;
        m_head = dropped->m_next;
        delete dropped;
        if (m_count > 0)
            --m_count;
    }
    if (m_head == nullptr)
    {
        m_cursors.fill(nullptr);
        // The tail still points at the element just deleted; Push would otherwise link the next
        // record to it.
        m_tail = nullptr;
    }
}

std::optional<uint32_t> CMessageQueue::AddReader()
{
    Guard guard(m_lock);
    for (uint32_t slot = 0; slot < ReaderSlotCount; ++slot)
    {
        if (m_registered[slot])
            continue;
        m_registered[slot] = true;
        // Without full history the reader starts behind the present tail and gets only later
        // records. On an empty queue both choices are null, which comes to the same.
        m_cursors[slot] = m_fullHistory ? nullptr : m_tail;
        return slot;
    }
    return std::nullopt;
}

// The slot no longer holds elements back, but they are freed only by the next Purge.
void CMessageQueue::RemoveReader(uint32_t reader)
{
    if (!IsReaderSlot(reader))
        return;
    Guard guard(m_lock);
    m_registered[reader] = false;
    m_cursors[reader] = nullptr;
}

bool CMessageQueue::IsRegistered(uint32_t reader) const
{
    if (!IsReaderSlot(reader))
        return false;
    Guard guard(m_lock);
    return m_registered[reader];
}

uint64_t CMessageQueue::GetPassLimit() const
{
    Guard guard(m_lock);
    return m_passLimit;
}

void CMessageQueue::SetPassLimit(uint64_t limit)
{
    Guard guard(m_lock);
    m_passLimit = limit;
}

bool CMessageQueue::GetFullHistory() const
{
    Guard guard(m_lock);
    return m_fullHistory;
}

// Read by AddReader alone, so readers already registered keep their position.
void CMessageQueue::SetFullHistory(bool full)
{
    Guard guard(m_lock);
    m_fullHistory = full;
}

uint64_t CMessageQueue::GetCount() const
{
    Guard guard(m_lock);
    return m_count;
}
} // namespace TS
