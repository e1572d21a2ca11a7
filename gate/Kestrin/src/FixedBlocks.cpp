/*
 * Hands out equal-sized blocks of raw memory carved from larger chunks. Take prefers the block
 * given back last, then carves the current chunk, and allocates a new one only when that is used
 * up. One mutex guards the free list and the carving position. Chunks return to the heap only in
 * the destructor, so no block may be used after it.
 */
#include "Kestrin/FixedBlocks.h"

#include <algorithm>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A block on the free list or not yet carved is out of bounds for the address checker, as freed heap is.
#define KESTRIN_BLOCKS_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define KESTRIN_BLOCKS_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define KESTRIN_BLOCKS_POISON(address, size) ((void)(address), (void)(size))
#define KESTRIN_BLOCKS_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace TS::Kestrin
{
namespace
{
std::size_t RoundUp(std::size_t value, std::size_t step)
{
    return (value + step - 1) / step * step;
}
} // namespace

// A block must hold a free-list link, and a stride that is a multiple of the alignment keeps every
// block aligned: size 20 with alignment 8 gives 24.
CFixedBlocks::CFixedBlocks(std::size_t size, std::size_t align, std::size_t perChunk)
    : m_stride(RoundUp(std::max(size, sizeof(Free)), std::max(align, alignof(Free)))),
      m_align(std::max(align, alignof(Free))), m_perChunk(std::max<std::size_t>(perChunk, 1))
{
}

CFixedBlocks::~CFixedBlocks()
{
    const std::size_t bytes = m_stride * m_perChunk;
    for (std::byte* chunk : m_chunks)
    {
        KESTRIN_BLOCKS_UNPOISON(chunk, bytes);
        ::operator delete(chunk, std::align_val_t(m_align));
    }
}

void* CFixedBlocks::Take()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_free != nullptr)
    {
        Free* block = m_free;
        // Must come before `next` is read, as the link lies inside the poisoned block.
        KESTRIN_BLOCKS_UNPOISON(block, m_stride);
        m_free = block->next;
        return block;
    }
    if (m_carve == m_carveEnd)
        NewChunk();
    std::byte* block = m_carve;
    m_carve += m_stride;
    KESTRIN_BLOCKS_UNPOISON(block, m_stride);
    return block;
}

// Overwrites the start of the block with the link, so its object must already be destroyed.
void CFixedBlocks::Give(void* block) noexcept
{
    if (block == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(m_lock);
    Free* freed = static_cast<Free*>(block);
    freed->next = m_free;
    m_free = freed;
    KESTRIN_BLOCKS_POISON(block, m_stride);
}

std::size_t CFixedBlocks::ChunkCount() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_chunks.size();
}

void CFixedBlocks::NewChunk()
{
    const std::size_t bytes = m_stride * m_perChunk;
    // Room is reserved first so that push_back cannot throw and lose the new chunk.
    m_chunks.reserve(m_chunks.size() + 1);
    auto* chunk = static_cast<std::byte*>(::operator new(bytes, std::align_val_t(m_align)));
    m_chunks.push_back(chunk);
    KESTRIN_BLOCKS_POISON(chunk, bytes);
    m_carve = chunk;
    m_carveEnd = chunk + bytes;
}
} // namespace TS::Kestrin
