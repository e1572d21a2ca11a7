/*
 * Carves aligned chunks out of large regions that a readier supplies, moving a pointer forward
 * under a lock. A chunk is not given back on its own: the regions are unmapped together when the
 * object is destroyed. RecordChunks shares one instance across the process and never destroys it,
 * so its chunks stay valid until the process ends.
 */
#include "Containers/ReadiedChunks.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace TS
{
namespace
{
constexpr std::size_t ReadiedRegionBytes = 4 * 1024 * 1024;
constexpr std::size_t QuietRegions = 2;
} // namespace

CReadiedChunks::CReadiedChunks() : m_readier(ReadiedRegionBytes, QuietRegions) {}

CReadiedChunks::~CReadiedChunks()
{
    m_readier.Stop();
    for (void* region : m_regions)
        Platform::MemoryReadier::Unmap(region, m_readier.RegionBytes());
}

std::byte* CReadiedChunks::Take(std::size_t bytes, std::size_t align)
{
    if (bytes > m_readier.RegionBytes())
        throw std::bad_alloc();
    const std::lock_guard<std::mutex> lock(m_lock);
    auto at = reinterpret_cast<std::uintptr_t>(m_carve);
    // Rounds up to a multiple of align: address 100 with align 64 becomes (100 + 63) / 64 * 64 =
    // 128.
    at = (at + align - 1) / align * align;
    if (m_carve == nullptr || bytes > static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(m_end) - at))
    {
        // Room is reserved before the region is taken, so push_back cannot throw and lose a region
        // that nothing would unmap.
        m_regions.reserve(m_regions.size() + 1);
        auto* region = static_cast<std::byte*>(m_readier.Take());
        if (region == nullptr)
            throw std::bad_alloc();
        m_regions.push_back(region);
        m_end = region + m_readier.RegionBytes();
        // Carving moves to the new region and the rest of the old one stays unused. The region's
        // start is not rounded, so align must not exceed the region's own alignment.
        at = reinterpret_cast<std::uintptr_t>(region);
    }
    auto* chunk = reinterpret_cast<std::byte*>(at);
    m_carve = chunk + bytes;
    return chunk;
}

CReadiedChunks& RecordChunks()
{
    static CReadiedChunks* const chunks = []
    {
        auto* made = new CReadiedChunks;
        // The pools outlive every static object; their readier's thread must not outlive the process.
        std::atexit([] { RecordChunks().StopReadying(); });
        return made;
    }();
    return *chunks;
}
} // namespace TS
