#pragma once
// Blocks of one size carved from chunks that the pool keeps until it is destroyed: a block given
// back goes on a free list and the next take reuses it, so a load that replaces as many records as the
// one before it asks the heap for nothing. Safe to use from any thread (one lock per take and give).

#include <cstddef>
#include <mutex>
#include <vector>

namespace TS::Kestrin
{
class CFixedBlocks
{
public:
    // Blocks of `size` bytes at `align`, carved `perChunk` at a time.
    CFixedBlocks(std::size_t size, std::size_t align, std::size_t perChunk);
    CFixedBlocks(const CFixedBlocks&) = delete;
    CFixedBlocks& operator=(const CFixedBlocks&) = delete;
    // Frees the chunks: every block must have been given back (a pool whose blocks may come back late
    // in the process's end is made once and never destroyed).
    ~CFixedBlocks();

    // A block: the last one given back, else the next one of the current chunk, else a new chunk's.
    void* Take();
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

    const std::size_t m_stride;
    const std::size_t m_align;
    const std::size_t m_perChunk;
    mutable std::mutex m_lock;
    Free* m_free = nullptr;
    std::byte* m_carve = nullptr;
    std::byte* m_carveEnd = nullptr;
    std::vector<std::byte*> m_chunks;
};
} // namespace TS::Kestrin
