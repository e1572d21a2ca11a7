#pragma once
// A queue of records sent once to every reader (statistics and dictionary alerts): producers push,
// each reader walks it with a cursor of its own, and elements that every registered reader has passed
// are dropped by Purge. Every operation takes the queue's own lock; a reader that also holds the
// registry's lock takes it before the queue's.

#include "Containers/Data.h"
#include "Containers/ReaderSlot.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Thread/Nocopy.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace TS
{
class CMessageQueue : private Library::CNocopy
{
public:
    // One queued record, owned by the element.
    class CElement : private Library::CNocopy
    {
    public:
        explicit CElement(std::unique_ptr<CData> record);
        ~CElement() override;

        CData* GetRecord() const { return m_record.get(); }

    private:
        friend class CMessageQueue;
        CElement* m_next = nullptr;
        std::unique_ptr<CData> m_record;
    };

    // Empty, no readers, no pass limit, full history for new readers.
    CMessageQueue();
    // Destroys every element with its record.
    ~CMessageQueue() override;

    // The next record for the reader, advancing its cursor; null for a slot that is not registered or
    // when the reader has taken everything.
    virtual CData* Next(uint32_t reader);
    // Appends the record; the queue owns it from now on (a null record is refused).
    virtual void Push(std::unique_ptr<CData> record);
    // Destroys every element and clears every cursor; registrations stay.
    virtual void Clear();
    // Drops the elements that every registered reader has passed.
    virtual void Purge();

    // Takes the first free reader slot: its cursor starts before the head with full history, else at
    // the tail. None when all 20 are taken.
    std::optional<uint32_t> AddReader();
    // Gives the slot back: its registered flag and cursor are cleared.
    void RemoveReader(uint32_t reader);
    // Whether the slot belongs to a reader.
    bool IsRegistered(uint32_t reader) const;

    // The most records a reader takes in one pass; 0: no limit.
    uint64_t GetPassLimit() const;
    void SetPassLimit(uint64_t limit);
    // Whether readers registered from now on see what is already queued.
    bool GetFullHistory() const;
    void SetFullHistory(bool full);
    // Number of queued elements.
    uint64_t GetCount() const;

    // The queue's lock, for a reader that registers under it.
    Library::Thread::Mutex& GetLock() const { return m_lock; }

private:
    void DestroyAll();
    bool HeldBack(const CElement* element) const;

    mutable Library::Thread::Mutex m_lock;
    CElement* m_head = nullptr;
    CElement* m_tail = nullptr;
    std::array<CElement*, ReaderSlotCount> m_cursors{};
    std::array<bool, ReaderSlotCount> m_registered{};
    uint64_t m_passLimit = 0;
    uint64_t m_count = 0;
    bool m_fullHistory = true;
};
} // namespace TS
