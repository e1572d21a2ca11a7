#pragma once
// The base of every kernel container: an append-only list of owned elements (each owning one record)
// and, for each of up to 20 readers, a first-in-first-out queue of the ids of the elements that changed
// since that reader last took them, with a changed flag, a registered flag and the tick of the
// reader's last pass.
//
// Writers (holding the global data registry's lock) append and mark elements; readers (data portals,
// one thread each) register once and drain their own queue through RunReaderPass (ReaderPass.h). An
// element is queued at most once per reader: a 32-bit mask in each element, one bit per reader slot,
// records which queues hold its id (guarded by the container lock).
//
// Lock order: the registry's lock may be held when the container lock is taken, never the reverse.

#include "Containers/Data.h"
#include "Containers/FixedBlocks.h"
#include "Containers/ReaderSlot.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Thread/Nocopy.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TS
{
// The id that names no element ("none" of PopChanged and GetQueueBack).
inline constexpr uint64_t NoElementId = 0;

class CContainer : public Library::CNocopy
{
public:
    // One element of the list; owns its record and deletes it when destroyed.
    class CElement : public Library::CNocopy
    {
    public:
        explicit CElement(std::unique_ptr<CData> record);
        ~CElement() override;
        // Elements come from the records' blocks, so that a reload of as many records takes none anew.
        static void* operator new(std::size_t size);
        static void operator delete(void* element, std::size_t size) noexcept;

        CData* GetData() const { return m_record.get(); }
        // The next element of the list, or null for the last (safe to read while a writer appends).
        CElement* GetNext() const { return m_next.load(std::memory_order_acquire); }
        // The element's id in queues: its address.
        uint64_t GetId() const { return reinterpret_cast<uintptr_t>(this); }
        // The element of an id taken from a queue of its container; null for NoElementId.
        static CElement* FromId(uint64_t id)
        {
            return reinterpret_cast<CElement*>(static_cast<uintptr_t>(id));
        }
        // The cache lines of the record that a pass loads ahead: its PassBytes, 1 to MaxPassLines.
        static constexpr unsigned MaxPassLines = 16;
        unsigned GetPassLines() const { return m_passLines; }

    private:
        friend class CContainer;

        std::atomic<CElement*> m_next{nullptr};
        std::unique_ptr<CData> m_record;
        // Bit r set: the id is in reader r's queue. Guarded by the container lock.
        uint32_t m_queuedFor = 0;
        uint8_t m_passLines = 1;
    };

    // Keeps every element that the holder may still use alive across Clear: elements that Clear
    // removes while a scope is open are destroyed when the last open scope closes. The reader pass
    // holds one for its whole run.
    class CReadScope : public Library::CNocopy
    {
    public:
        explicit CReadScope(CContainer& container);
        ~CReadScope() override;
        // True when the container was cleared since the scope opened: elements held are stale.
        bool WasCleared() const
        {
            return m_container.m_generation.load(std::memory_order_acquire) != m_generation;
        }

    private:
        CContainer& m_container;
        uint64_t m_generation;
    };

    // publish: the registry lists the container among those readers publish; minChangeInterval:
    // milliseconds between two change passes of a reader (0: no check); maxPerPass: records sent to one
    // reader in one change pass (0: no limit).
    CContainer(uint8_t publish, uint32_t minChangeInterval, uint32_t maxPerPass);
    // Clears (destroying every element) and ends every reader's state.
    ~CContainer() override;

    // Number of elements.
    virtual uint64_t GetCount() const;
    // Empties every reader's queue (changed flag 1, last-pass tick 0; registrations stay) and destroys
    // every element once no reader still uses it.
    virtual void Clear();
    // Queues a live element's id for every registered reader (an id already queued keeps its place)
    // and sets their changed flags.
    virtual void MarkChanged(uint64_t id);
    // Sends one record to a reader: the record's SendRecord, then its MarkSent; false for a null
    // record or a failed send.
    virtual bool SendElement(CData* record, uint16_t packType, uint32_t reader, uint32_t connection);
    // Whether the container chooses pack type 16 per element (false).
    virtual bool SupportsCustomKind() const;
    // Called before the first record of a reader's pass (nothing; true).
    virtual bool BeginPass(uint32_t reader, uint32_t connection);
    // Called after the last record of a reader's pass; false fails the pass (true).
    virtual bool EndPass(uint32_t reader);
    // Marks an element for re-description (nothing).
    virtual void MarkChangedCustom(uint64_t id);
    // True makes the reader use pack type 16 for this element (false).
    virtual bool TakeCustomMark(uint32_t reader, uint64_t id);
    // TakeCustomMark, unless the container said the reader holds no mark (SetHoldsCustomMarks), when it
    // would answer false: the reader pass asks this for every element.
    bool TakeCustomMarkIfHeld(uint32_t reader, uint64_t id)
    {
        if (IsReaderSlot(reader) && !HoldsCustomMarks(reader))
            return false;
        return TakeCustomMark(reader, id);
    }
    // Marks every record known to the reader (nothing).
    virtual void MarkAllKnown(uint32_t reader);
    // Drops what a derived container keeps for a reader slot that is given back (nothing); ReleaseReader
    // calls it with the lock held.
    virtual void ForgetReader(uint32_t reader);
    // Called by AddElement for the element it made, before the element is linked or queued (nothing).
    virtual void OnElementAdded(CElement& element);

    // Appends an element owning the record and queues it for every registered reader; null (and
    // nothing added) for a null record. Appends come from one writer at a time.
    CElement* AddElement(std::unique_ptr<CData> record);

    // Reader side. Slots of 20 or more are ignored (no effect, "none" answers).

    // Takes the lowest free slot and queues every element for it in list order; NoReaderSlot when all
    // 20 are taken.
    uint32_t RegisterReader();
    // Gives a slot back: empties its queue, clears its registered flag and ForgetReader.
    void ReleaseReader(uint32_t reader);
    // Empties the slot's queue; changed flag 1, last-pass tick 0.
    void ResetReader(uint32_t reader);
    // Queues an id for one registered reader (an id already queued keeps its place); sets its flag.
    void EnqueueForReader(uint32_t reader, uint64_t id);
    // Whether the slot's changed flag was set; clears it.
    bool TakeChangedFlag(uint32_t reader);
    // Removes and answers the front id of the slot's queue; NoElementId when it is empty. Always inline:
    // the reader pass calls it for every element of a change pass, and an out-of-line part of it costs a
    // call frame each time.
    [[gnu::always_inline]] uint64_t PopChanged(uint32_t reader)
    {
        if (!IsReaderSlot(reader))
            return NoElementId;
        // Nothing here throws: the lock is taken directly.
        m_lock.Lock();
        const uint64_t id = TakeFrontLocked(reader);
        m_lock.Unlock();
        return id;
    }
    // PopChanged that also answers, under the same lock, the ids that then stand at the queue's front and
    // `distance` places behind it (NoElementId past the queue's end): a pass starts their loads while it
    // works on the one taken.
    [[gnu::always_inline]] uint64_t PopChangedAhead(uint32_t reader, std::size_t distance, uint64_t& next,
                                                    uint64_t& further)
    {
        next = NoElementId;
        further = NoElementId;
        if (!IsReaderSlot(reader))
            return NoElementId;
        m_lock.Lock();
        const uint64_t id = TakeFrontLocked(reader);
        const ReaderQueue& queue = m_queues[reader];
        if (id != NoElementId && !queue.empty())
        {
            next = queue.front();
            if (queue.size() > distance)
                further = queue[distance];
        }
        m_lock.Unlock();
        return id;
    }
    // The last id of the slot's queue; NoElementId when it is empty.
    uint64_t GetQueueBack(uint32_t reader) const;
    // Number of ids in the slot's queue.
    uint64_t GetQueueSize(uint32_t reader) const;
    // Changed flag 1 and last-pass tick 0, the queue untouched.
    void MarkReaderDirty(uint32_t reader);
    // Whether a reader holds the slot.
    bool IsReaderRegistered(uint32_t reader) const;
    // The slot's changed flag, read without clearing it.
    bool IsChangedFor(uint32_t reader) const;
    // Sets the slot's changed flag.
    void SetChangedFor(uint32_t reader);
    // The tick at the start of the slot's last pass (0: never).
    uint32_t GetLastPassTick(uint32_t reader) const;
    void SetLastPassTick(uint32_t reader, uint32_t tick);

    // Element list walk: the first element (null when empty), then CElement::GetNext.
    CElement* GetHead() const { return m_head.load(std::memory_order_acquire); }
    CElement* GetTail() const { return m_tail.load(std::memory_order_acquire); }

    bool IsPublished() const { return m_publish != 0; }
    uint8_t GetPublishFlag() const { return m_publish; }
    // Low-memory (change-tracked) containers are read from the reader's queue in full passes too.
    bool IsLowMemory() const { return m_lowMemory.load(std::memory_order_acquire) != 0; }
    void SetLowMemory(bool lowMemory) { m_lowMemory.store(lowMemory ? 1 : 0, std::memory_order_release); }
    // The name the registry knows the container by (empty until registered).
    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    uint32_t GetMinChangeInterval() const { return m_minChangeInterval; }
    // The maximum per change pass as stored and as read (signed; 0 or less: no limit).
    uint32_t GetMaxPerPass() const { return m_maxPerPass; }
    int32_t GetMaxPerPassSigned() const { return static_cast<int32_t>(m_maxPerPass); }

    // The lock that guards the queues (re-entrant); derived containers may guard their own state by it.
    Library::Thread::Mutex& GetLock() const { return m_lock; }

protected:
    // A container whose TakeCustomMark answers false for a reader without marks says here whether the
    // reader holds any (every reader may, until the container says otherwise). Set under the container
    // lock before a marked id is queued, so that a reader that took the id from its queue sees it.
    void SetHoldsCustomMarks(uint32_t reader, bool holds)
    {
        if (IsReaderSlot(reader))
            m_holdsCustomMarks[reader].store(holds, std::memory_order_release);
    }
    // What was said for a reader slot (true until then).
    bool HoldsCustomMarks(uint32_t reader) const
    {
        return IsReaderSlot(reader) && m_holdsCustomMarks[reader].load(std::memory_order_acquire);
    }

private:
    // The ids a reader has still to be sent, in their order; its pieces are records' blocks, as the
    // elements they name.
    using ReaderQueue = std::deque<uint64_t, RecordBlockAllocator<uint64_t>>;
    // Removes and answers the front id of the slot's queue, its queued mark cleared; NoElementId when it
    // is empty. Under m_lock.
    [[gnu::always_inline]] uint64_t TakeFrontLocked(uint32_t reader)
    {
        ReaderQueue& queue = m_queues[reader];
        if (queue.empty())
            return NoElementId;
        const uint64_t id = queue.front();
        queue.pop_front();
        CElement::FromId(id)->m_queuedFor &= ~(1u << reader);
        return id;
    }
    // Appends the id to the slot's queue unless queued; sets the changed flag. Lock held.
    void EnqueueLocked(uint32_t reader, CElement* element);
    // Empties the slot's queue, clearing the elements' bits. Lock held.
    void EmptyQueueLocked(uint32_t reader);
    static void DestroyList(CElement* head);
    void OpenScope();
    void CloseScope();

    std::array<std::atomic<uint64_t>, ReaderSlotCount> m_changed;
    mutable Library::Thread::Mutex m_lock;
    std::array<ReaderQueue, ReaderSlotCount> m_queues;
    std::array<std::atomic<uint64_t>, ReaderSlotCount> m_lastPassTick;
    std::array<std::atomic<uint64_t>, ReaderSlotCount> m_registered;
    std::array<std::atomic<bool>, ReaderSlotCount> m_holdsCustomMarks;
    const uint32_t m_minChangeInterval;
    std::atomic<CElement*> m_head{nullptr};
    std::atomic<CElement*> m_tail{nullptr};
    std::atomic<uint64_t> m_count{0};
    const uint8_t m_publish;
    std::atomic<uint8_t> m_lowMemory{0};
    const uint32_t m_maxPerPass;
    std::string m_name;

    // Deferred destruction of cleared elements.
    std::mutex m_scopeLock;
    uint32_t m_openScopes = 0;
    // Bit r set: m_registered[r] is set. Guarded by m_lock (kept here, where it takes no room of its own);
    // an add walks these bits alone.
    uint32_t m_registeredSlots = 0;
    std::vector<CElement*> m_retired; // heads of detached lists
    std::atomic<uint64_t> m_generation{0};
};
} // namespace TS
