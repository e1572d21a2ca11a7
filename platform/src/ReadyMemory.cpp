#include "platform/ReadyMemory.h"

#include "platform/OwnMemory.h"
#include "platform/ThreadName.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// The leak checker looks for pointers in the heap it keeps, not in memory mapped besides it: a region's
// blocks may hold the only pointer to a heap block, so each region is one of the places it looks.
#define KESTRIN_REGION_SEEN(region, bytes) __lsan_register_root_region(region, bytes)
#define KESTRIN_REGION_GONE(region, bytes) __lsan_unregister_root_region(region, bytes)
#else
#define KESTRIN_REGION_SEEN(region, bytes) ((void)(region), (void)(bytes))
#define KESTRIN_REGION_GONE(region, bytes) ((void)(region), (void)(bytes))
#endif

namespace Platform
{
namespace
{
std::size_t RoundToPages(std::size_t bytes)
{
    const std::size_t page = MemoryPageSize();
    return (bytes == 0 ? page : (bytes + page - 1) / page * page);
}

void* MapRegion(std::size_t bytes) noexcept
{
    void* region = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED)
        return nullptr;
    KESTRIN_REGION_SEEN(region, bytes);
    return region;
}

// Has the system put every page of a region no other thread sees yet in place: a write to each page
// (of the zero it holds) takes its fault here.
void TouchPages(void* region, std::size_t bytes) noexcept
{
    const std::size_t page = MemoryPageSize();
    auto* bytesAt = static_cast<volatile unsigned char*>(region);
    for (std::size_t at = 0; at < bytes; at += page)
        bytesAt[at] = 0;
}
} // namespace

MemoryReadier::MemoryReadier(std::size_t regionBytes, std::size_t quietRegions)
    : m_regionBytes(RoundToPages(regionBytes)), m_quietRegions(quietRegions)
{
}

MemoryReadier::~MemoryReadier()
{
    Stop();
}

void* MemoryReadier::Take() noexcept
{
    void* region = m_ready.exchange(nullptr, std::memory_order_acquire);
    if (region != nullptr)
        m_readiedTaken.fetch_add(1, std::memory_order_relaxed);
    else
        region = MapRegion(m_regionBytes);
    if (m_taken.fetch_add(1, std::memory_order_relaxed) >= m_quietRegions &&
        !m_stopping.load(std::memory_order_relaxed))
    {
        StartOnce();
        const std::lock_guard<std::mutex> lock(m_threadLock);
        if (m_bell)
            m_bell->Ring();
    }
    return region;
}

void MemoryReadier::StartOnce() noexcept
{
    const std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_started || m_stopping.load(std::memory_order_relaxed))
        return;
    m_started = true;
    auto bell = std::make_unique<Doorbell>();
    if (!bell->Valid())
    {
        std::fprintf(stderr, "Memory readier: no doorbell could be made; memory is mapped as it is used\n");
        return;
    }
    m_bell = std::move(bell);
    try
    {
        m_thread = std::thread(&MemoryReadier::Serve, this);
        m_startedIn = ::getpid();
        SetThreadName(m_thread.native_handle(), "MemoryReadier");
    }
    catch (const std::system_error& error)
    {
        std::fprintf(stderr,
                     "Memory readier: its thread could not be started (%s); memory is mapped as it is used\n",
                     error.what());
    }
}

void MemoryReadier::Serve() noexcept
{
    while (!m_stopping.load(std::memory_order_acquire))
    {
        m_bell->Wait();
        if (m_stopping.load(std::memory_order_acquire) || m_ready.load(std::memory_order_relaxed) != nullptr)
            continue;
        void* region = MapRegion(m_regionBytes);
        if (region == nullptr)
            continue; // the next take maps its own and asks again
        TouchPages(region, m_regionBytes);
        // Only this thread stores a region; a take empties the place.
        m_ready.store(region, std::memory_order_release);
    }
}

void MemoryReadier::Stop() noexcept
{
    m_stopping.store(true, std::memory_order_release);
    std::thread stopped;
    {
        const std::lock_guard<std::mutex> lock(m_threadLock);
        if (m_thread.joinable())
        {
            m_bell->Ring();
            if (m_startedIn == ::getpid())
                stopped = std::move(m_thread);
            else
                m_thread.detach(); // a forked child has no such thread to join
        }
    }
    if (stopped.joinable())
        stopped.join();
    if (void* region = m_ready.exchange(nullptr, std::memory_order_acquire))
        Unmap(region, m_regionBytes);
}

bool MemoryReadier::Readying() const noexcept
{
    const std::lock_guard<std::mutex> lock(m_threadLock);
    return m_thread.joinable() && !m_stopping.load(std::memory_order_relaxed);
}

void MemoryReadier::Unmap(void* region, std::size_t regionBytes) noexcept
{
    if (region == nullptr)
        return;
    KESTRIN_REGION_GONE(region, RoundToPages(regionBytes));
    ::munmap(region, RoundToPages(regionBytes));
}
} // namespace Platform
