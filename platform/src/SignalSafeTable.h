#pragma once

// A table that a signal handler searches without a lock while other threads add entries to it: parts
// of fixed size linked in order, each made when the ones before are full and kept until the process
// ends. A part's memory comes straight from the system (no allocator a handler could find half-way
// through a change). Growing is the caller's to serialise; searching is lock-free and signal-safe.

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>

namespace Platform::Detail
{

template <typename Entry> class SignalSafeTable
{
public:
    SignalSafeTable() = default;
    SignalSafeTable(const SignalSafeTable&) = delete;
    SignalSafeTable& operator=(const SignalSafeTable&) = delete;

    // The first entry `match` answers true for, in the order the entries were made; null when none.
    template <typename Match> Entry* Find(Match match) const noexcept
    {
        for (Part* part = m_first.load(std::memory_order_acquire); part != nullptr;
             part = part->next.load(std::memory_order_acquire))
            for (std::size_t i = 0; i < part->count; ++i)
                if (match(part->entries[i]))
                    return &part->entries[i];
        return nullptr;
    }

    // Adds a part of `count` entries (made by their default constructor) after the last one; false when
    // the system has no memory for it.
    bool Grow(std::size_t count) noexcept
    {
        if (count == 0)
            return false;
        const std::size_t bytes = sizeof(Part) + count * sizeof(Entry);
        void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        Part* part = new (memory) Part;
        part->bytes = bytes;
        part->count = count;
        part->entries = reinterpret_cast<Entry*>(static_cast<unsigned char*>(memory) + sizeof(Part));
        for (std::size_t i = 0; i < count; ++i)
            new (&part->entries[i]) Entry;
        std::atomic<Part*>* end = &m_first;
        while (Part* next = end->load(std::memory_order_acquire))
            end = &next->next;
        end->store(part, std::memory_order_release);
        m_capacity.fetch_add(count, std::memory_order_relaxed);
        return true;
    }

    // The entries of all parts.
    std::size_t Capacity() const noexcept { return m_capacity.load(std::memory_order_relaxed); }

    // Releases every part. Only where nothing else can search the table: in a child just forked, whose
    // one thread is the caller.
    void DropAll() noexcept
    {
        Part* part = m_first.exchange(nullptr, std::memory_order_acq_rel);
        m_capacity.store(0, std::memory_order_relaxed);
        while (part != nullptr)
        {
            Part* const next = part->next.load(std::memory_order_relaxed);
            ::munmap(part, part->bytes);
            part = next;
        }
    }

private:
    struct Part
    {
        std::atomic<Part*> next{nullptr};
        std::size_t bytes = 0;
        std::size_t count = 0;
        Entry* entries = nullptr;
    };
    static_assert(sizeof(Part) % alignof(Entry) == 0);
    // Entries are never destroyed: a part is given back to the system as it is.
    static_assert(std::is_trivially_destructible_v<Entry>);

    std::atomic<Part*> m_first{nullptr};
    std::atomic<std::size_t> m_capacity{0};
};

} // namespace Platform::Detail
