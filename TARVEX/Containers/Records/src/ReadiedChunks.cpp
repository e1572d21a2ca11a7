#include "Containers/ReadiedChunks.h"

#include "platform/OwnMemory.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace TS
{
namespace
{
// A readied region is touched whole before it is used: the one waiting and the rest of the one being
// carved are memory the process holds ahead of its records, at most two regions.
constexpr std::size_t ReadiedRegionBytes = 1024 * 1024;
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
    const std::size_t regionBytes = m_readier.RegionBytes();
    // A region of its own is the longest room there is, and it begins at a page.
    if (bytes > regionBytes || align > Platform::MemoryPageSize())
        throw std::bad_alloc();
    const auto roundUp = [align](std::uintptr_t at) { return (at + align - 1) / align * align; };
    const std::lock_guard<std::mutex> lock(m_lock);
    std::uintptr_t at = roundUp(reinterpret_cast<std::uintptr_t>(m_carve));
    const auto end = reinterpret_cast<std::uintptr_t>(m_end);
    if (m_carve == nullptr || at > end || end - at < bytes)
    {
        m_regions.reserve(m_regions.size() + 1);
        auto* region = static_cast<std::byte*>(m_readier.Take());
        if (region == nullptr)
            throw std::bad_alloc();
        m_regions.push_back(region);
        m_end = region + regionBytes;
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
