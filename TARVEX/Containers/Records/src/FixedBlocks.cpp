/*
 * Hands out raw memory blocks of one size from larger chunks, and builds on that a set of such
 * pools chosen by size. A block comes from the free list, whose links lie inside the free blocks
 * themselves, or else is carved from the newest chunk. Returned blocks go back on the list, while
 * chunks stay until their pool is destroyed. One busy flag per pool guards the list, the carve
 * position and the chunk list. The sized pools are made on demand, and the process-wide set draws
 * on the shared readied regions.
 */
#include "Containers/FixedBlocks.h"

#include "Containers/CacheLines.h"
#include "Containers/ReadiedChunks.h"

#include "platform/OwnMemory.h"
#include "platform/Spin.h"

#include <algorithm>
#include <new>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A block on the free list or not yet carved is out of bounds for the address checker, as freed heap is.
#define KESTRIN_BLOCKS_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define KESTRIN_BLOCKS_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
// The void casts still use the arguments, so a variable needed only for poisoning, such as bytes
// in the destructor, raises no unused warning.
#define KESTRIN_BLOCKS_POISON(address, size) ((void)(address), (void)(size))
#define KESTRIN_BLOCKS_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace TS
{
namespace
{
std::size_t RoundUp(std::size_t value, std::size_t step)
{
    // Works for any non-zero step, not just powers of two: 20 with step 16 gives 35 / 16 * 16 =
    // 32.
    return (value + step - 1) / step * step;
}

constexpr std::size_t ChunkBytes = 64 * 1024;
} // namespace

void CFixedBlocks::Guard::Wait(std::atomic<bool>& busy)
{
    unsigned tries = 0;
    do
    {
        // Another thread holds it for a few instructions, unless it lost its processor meanwhile.
        while (busy.load(std::memory_order_relaxed))
        {
            // The count is not reset after a lost exchange, so a thread that has paused 63 times
            // yields on every later round.
            if (++tries < 64)
                Platform::CpuRelax();
            else
                std::this_thread::yield();
        }
    } while (busy.exchange(true, std::memory_order_acquire));
}

// The stride must hold a free-list link and be a multiple of the alignment, so that every block in
// a chunk is aligned. Later initialisers read m_stride, m_align and m_perChunk, which therefore
// have to be declared before them.
CFixedBlocks::CFixedBlocks(std::size_t size, std::size_t align, std::size_t perChunk, CReadiedChunks* source)
    : m_stride(RoundUp(std::max(size, sizeof(Free)), std::max(align, alignof(Free)))),
      m_align(std::max(align, alignof(Free))), m_perChunk(std::max<std::size_t>(perChunk, 1)),
      m_prefetchLines((std::min(m_stride, PrefetchBytes) + CacheLine - 1) / CacheLine),
      // A chunk longer than the source's regions, or aligned past a page, comes from the heap.
      m_source(source != nullptr && m_stride * m_perChunk <= source->RegionBytes() &&
                       m_align <= Platform::MemoryPageSize()
                   ? source
                   : nullptr)
{
}

CFixedBlocks::~CFixedBlocks()
{
    const std::size_t bytes = m_stride * m_perChunk;
    for (std::byte* chunk : m_chunks)
    {
        KESTRIN_BLOCKS_UNPOISON(chunk, bytes);
        // A source's chunks go with its regions.
        if (m_source == nullptr)
            ::operator delete(chunk, std::align_val_t(m_align));
    }
}

[[gnu::always_inline]] inline void CFixedBlocks::PrefetchBlock(const void* block) const
{
    static_assert(PrefetchBytes / CacheLine == CacheLines::MaxLines && CacheLine == CacheLines::LineBytes);
    // For writing: the caller builds a record in it. Every take runs it.
    CacheLines::Prefetch<true>(block, m_prefetchLines);
}

void* CFixedBlocks::Take()
{
    const Guard lock(m_busy);
    if (m_free != nullptr)
    {
        // The link lies in the block, so the block is unpoisoned before next is read.
        Free* block = m_free;
        KESTRIN_BLOCKS_UNPOISON(block, m_stride);
        m_free = block->next;
        if (m_free != nullptr)
            PrefetchBlock(m_free);
        return block;
    }
    // Equality is enough because a chunk is exactly m_perChunk strides long, so carving lands on
    // its end.
    if (m_carve == m_carveEnd)
        NewChunk();
    std::byte* block = m_carve;
    m_carve += m_stride;
    KESTRIN_BLOCKS_UNPOISON(block, m_stride);
    if (m_carve != m_carveEnd)
        PrefetchBlock(m_carve);
    return block;
}

void CFixedBlocks::TakeMany(void** blocks, std::size_t count)
{
    const Guard lock(m_busy);
    for (std::size_t i = 0; i < count; ++i)
    {
        if (m_free != nullptr)
        {
            Free* block = m_free;
            KESTRIN_BLOCKS_UNPOISON(block, m_stride);
            m_free = block->next;
            blocks[i] = block;
            continue;
        }
        if (m_carve == m_carveEnd)
        {
            try
            {
                NewChunk();
            }
            catch (...)
            {
                // The blocks taken so far go back on the free list (the lock is held): the caller has
                // none of them.
                while (i != 0)
                {
                    // Walks back over the filled entries: a failure at i = 3 returns blocks 2, 1
                    // and 0, leaving block 0 at the head.
                    Free* freed = static_cast<Free*>(blocks[--i]);
                    freed->next = m_free;
                    m_free = freed;
                    KESTRIN_BLOCKS_POISON(freed, m_stride);
                }
                throw;
            }
        }
        blocks[i] = m_carve;
        KESTRIN_BLOCKS_UNPOISON(m_carve, m_stride);
        m_carve += m_stride;
    }
}

void CFixedBlocks::Give(void* block) noexcept
{
    if (block == nullptr)
        return;
    const Guard lock(m_busy);
    Free* freed = static_cast<Free*>(block);
    // Overwrites the block's first bytes, so its object must already be destroyed; poisoning
    // follows because this write needs access.
    freed->next = m_free;
    m_free = freed;
    KESTRIN_BLOCKS_POISON(block, m_stride);
}

std::size_t CFixedBlocks::ChunkCount() const
{
    const Guard lock(m_busy);
    return m_chunks.size();
}

void CFixedBlocks::NewChunk()
{
    const std::size_t bytes = m_stride * m_perChunk;
    // Room is reserved first so that push_back cannot throw and lose the new chunk. If getting the
    // chunk throws, the carve position is unchanged and a later take tries again.
    m_chunks.reserve(m_chunks.size() + 1);
    auto* chunk = m_source != nullptr
                      ? m_source->Take(bytes, m_align)
                      : static_cast<std::byte*>(::operator new(bytes, std::align_val_t(m_align)));
    m_chunks.push_back(chunk);
    KESTRIN_BLOCKS_POISON(chunk, bytes);
    m_carve = chunk;
    m_carveEnd = chunk + bytes;
}

CSizedBlocks::~CSizedBlocks()
{
    for (std::atomic<CFixedBlocks*>& pool : m_pools)
        delete pool.load(std::memory_order_acquire);
}

void* CSizedBlocks::TakeLarge(std::size_t size)
{
    static_assert(Step <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "the heap's blocks are aligned to Step");
    return ::operator new(size);
}

void CSizedBlocks::GiveLarge(void* block, std::size_t size) noexcept
{
    ::operator delete(block, size);
}

std::size_t CSizedBlocks::ChunkCount() const
{
    // Each pool is locked only for its own count, so the sum is no single snapshot while other
    // threads take blocks.
    std::size_t chunks = 0;
    for (const std::atomic<CFixedBlocks*>& pool : m_pools)
        if (const CFixedBlocks* made = pool.load(std::memory_order_acquire))
            chunks += made->ChunkCount();
    return chunks;
}

CFixedBlocks& CSizedBlocks::MakePool(std::size_t size)
{
    std::atomic<CFixedBlocks*>& slot = m_pools[SlotOf(size)];
    const std::lock_guard<std::mutex> lock(m_makeLock);
    // Looks again under the lock, since another thread may have made the pool meanwhile; the mutex
    // already orders this load.
    if (CFixedBlocks* pool = slot.load(std::memory_order_relaxed))
        return *pool;
    // Chunks of about 64 KB whatever the size.
    const std::size_t stride = RoundUp(std::max<std::size_t>(size, 1), Step);
    // A stride of 48 gives 65536 / 48 = 1365 blocks; a stride above 64 KB still gets one block per
    // chunk.
    auto* pool = new CFixedBlocks(stride, Step, std::max<std::size_t>(ChunkBytes / stride, 1), m_source);
    slot.store(pool, std::memory_order_release);
    return *pool;
}

CSizedBlocks& RecordBlocks()
{
    // Held through a pointer, so no destructor runs at exit and records released late can still
    // return their blocks.
    static CSizedBlocks* const blocks = new CSizedBlocks(&RecordChunks());
    return *blocks;
}
} // namespace TS
