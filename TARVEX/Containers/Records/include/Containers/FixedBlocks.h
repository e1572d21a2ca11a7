#pragma once
// Blocks of one size carved from chunks that the pool keeps until it is destroyed: a block given
// back goes on a free list and the next take reuses it, so a load that replaces as many records as the
// one before it asks the heap for nothing. Safe to use from any thread (one lock per take and give: a
// spin lock, held for a few instructions).

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace TS
{
class CReadiedChunks;

class CFixedBlocks
{
public:
    // Blocks of `size` bytes at `align`, carved `perChunk` at a time, from chunks of the heap or, with a
    // `source`, of the source (which must outlive the pool) when a chunk fits in its regions and its
    // alignment in a page.
    CFixedBlocks(std::size_t size, std::size_t align, std::size_t perChunk, CReadiedChunks* source = nullptr);
    CFixedBlocks(const CFixedBlocks&) = delete;
    CFixedBlocks& operator=(const CFixedBlocks&) = delete;
    // Frees the chunks: every block must have been given back (a pool whose blocks may come back late
    // in the process's end is made once and never destroyed).
    ~CFixedBlocks();

    // A block: the last one given back, else the next one of the current chunk, else a new chunk's; the
    // block after it starts loading.
    void* Take();
    // `count` blocks into `blocks` under one take of the lock, in the order Take would give them: a
    // thread that makes many records while others make theirs asks the lock once a batch.
    void TakeMany(void** blocks, std::size_t count);
    // Keeps the block for the next take; the block must have come from this pool.
    void Give(void* block) noexcept;

    // Chunks taken from the heap so far.
    std::size_t ChunkCount() const;

private:
    struct Free
    {
        Free* next;
    };
    void NewChunk();
    // Starts loading the block the next take hands out (its first PrefetchBytes), so that the record
    // built in it next, one record's work later, finds it in the cache: blocks given back lie wherever
    // their records were.
    void PrefetchBlock(const void* block) const;
    static constexpr std::size_t CacheLine = 64;
    static constexpr std::size_t PrefetchBytes = 1024;
    // The lock of the free list and the carving.
    class Guard
    {
    public:
        // A free lock is taken inline with one exchange; only a held one waits out of line.
        explicit Guard(std::atomic<bool>& busy) : m_busy(busy)
        {
            if (m_busy.exchange(true, std::memory_order_acquire))
                Wait(m_busy);
        }
        ~Guard() { m_busy.store(false, std::memory_order_release); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        // Takes the lock that another thread holds, once that thread gives it back.
        static void Wait(std::atomic<bool>& busy);

        std::atomic<bool>& m_busy;
    };

    const std::size_t m_stride;
    const std::size_t m_align;
    const std::size_t m_perChunk;
    const std::size_t m_prefetchLines; // of PrefetchBlock: 1 to 16
    CReadiedChunks* const m_source;    // null: chunks of the heap
    mutable std::atomic<bool> m_busy{false};
    Free* m_free = nullptr;
    std::byte* m_carve = nullptr;
    std::byte* m_carveEnd = nullptr;
    std::vector<std::byte*> m_chunks;
};

// Blocks of any size up to MaxSize bytes, each size (rounded up to Step) served by a pool of its own
// made at its first take; a larger block comes from the heap. Safe to use from any thread.
class CSizedBlocks
{
public:
    static constexpr std::size_t Step = 16;
    static constexpr std::size_t MaxSize = 4096;

    // Pools whose chunks come from the heap or, with a `source`, from the source (which must outlive
    // them).
    explicit CSizedBlocks(CReadiedChunks* source = nullptr) : m_source(source) {}
    CSizedBlocks(const CSizedBlocks&) = delete;
    CSizedBlocks& operator=(const CSizedBlocks&) = delete;
    // Frees the pools: every block must have been given back.
    ~CSizedBlocks();

    // A block of at least `size` bytes aligned to Step. Inline up to the pool's take: every record's
    // small parts come from here.
    void* Take(std::size_t size)
    {
        if (size > MaxSize)
            return TakeLarge(size);
        CFixedBlocks* pool = m_pools[SlotOf(size)].load(std::memory_order_acquire);
        return (pool != nullptr ? *pool : MakePool(size)).Take();
    }
    // Keeps the block for the next take of its size; `size` is the one it was taken with.
    void Give(void* block, std::size_t size) noexcept
    {
        if (block == nullptr)
            return;
        if (size > MaxSize)
        {
            GiveLarge(block, size);
            return;
        }
        // A block was taken from this pool, so the pool exists.
        m_pools[SlotOf(size)].load(std::memory_order_acquire)->Give(block);
    }

    // Chunks taken from the heap so far by all the pools.
    std::size_t ChunkCount() const;

private:
    // The pool slot of a size up to MaxSize (a size of 0 is served as 1).
    static std::size_t SlotOf(std::size_t size) { return (size + (size == 0) - 1) / Step; }
    // The size's pool, made at its first take.
    CFixedBlocks& MakePool(std::size_t size);
    static void* TakeLarge(std::size_t size);
    static void GiveLarge(void* block, std::size_t size) noexcept;

    CReadiedChunks* const m_source;
    std::mutex m_makeLock;
    std::array<std::atomic<CFixedBlocks*>, MaxSize / Step> m_pools{};
};

// The blocks of the records' small parts (parameter lists, names, container elements): made once and
// never destroyed, so that a record deleted late in the process's end still finds them. Their chunks
// are RecordChunks'.
CSizedBlocks& RecordBlocks();

// An allocator of standard containers over RecordBlocks.
template <typename T> struct RecordBlockAllocator
{
    using value_type = T;
    RecordBlockAllocator() = default;
    template <typename U> RecordBlockAllocator(const RecordBlockAllocator<U>& /*other*/) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(RecordBlocks().Take(n * sizeof(T))); }
    void deallocate(T* block, std::size_t n) noexcept { RecordBlocks().Give(block, n * sizeof(T)); }
    template <typename U> bool operator==(const RecordBlockAllocator<U>& /*other*/) const noexcept
    {
        return true;
    }
};
} // namespace TS
