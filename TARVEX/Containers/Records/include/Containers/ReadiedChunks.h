#pragma once
// Chunks for the block pools, carved from regions whose pages a readier thread puts in place ahead of
// their use (platform/ReadyMemory.h): a load or a first send that makes records fast does not stop at
// every new page of memory. Chunks are not given back one by one; the regions go when the source does.

#include "platform/ReadyMemory.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace TS
{
class CReadiedChunks
{
public:
    // Regions of 1 MiB; the readying starts after the first two.
    CReadiedChunks();
    // Unmaps the regions: no chunk may be in use.
    ~CReadiedChunks();
    CReadiedChunks(const CReadiedChunks&) = delete;
    CReadiedChunks& operator=(const CReadiedChunks&) = delete;

    // A chunk of `bytes` at a multiple of `align` (a power of two); the rest of a region too short for it
    // is left. Throws std::bad_alloc for a chunk longer than a region or aligned past a page, and when no
    // memory can be mapped.
    std::byte* Take(std::size_t bytes, std::size_t align);
    // Stops the readier's thread; later chunks come from regions mapped as they are needed.
    void StopReadying() noexcept { m_readier.Stop(); }

    std::size_t RegionBytes() const noexcept { return m_readier.RegionBytes(); }
    const Platform::MemoryReadier& Readier() const noexcept { return m_readier; }

private:
    Platform::MemoryReadier m_readier;
    std::mutex m_lock;
    std::byte* m_carve = nullptr;
    std::byte* m_end = nullptr;
    std::vector<void*> m_regions;
};

// The chunks of the records' pools (RecordBlocks and the securities' own): made once and never
// destroyed, as the pools; the readier's thread is stopped at the process's exit.
CReadiedChunks& RecordChunks();
} // namespace TS
