#pragma once
// Regions of memory whose pages are in place before they are used. The system gives a new page at its
// first touch, which costs a fault: the kernel finds, clears and maps the page, a few microseconds for
// every 4 KiB here. A thread that allocates fast pays that on its own time. A readier hands out regions
// of one size; once regions are asked for often, a thread of its own maps the next region and touches its
// pages while the caller fills the one before.

#include "platform/Doorbell.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace Platform
{
class MemoryReadier
{
public:
    // Regions of `regionBytes` (rounded up to the page size). The thread of its own starts at the take
    // after the first `quietRegions` takes: a process that asks for little memory gets no thread.
    MemoryReadier(std::size_t regionBytes, std::size_t quietRegions);
    // Stops the thread and unmaps a region readied and never taken; the regions taken stay mapped.
    ~MemoryReadier();
    MemoryReadier(const MemoryReadier&) = delete;
    MemoryReadier& operator=(const MemoryReadier&) = delete;

    // A region of zero bytes: the one readied ahead when it is ready, else one mapped now, whose pages
    // come at their first touch; nullptr when the system has no memory to map. Asks for the next one.
    void* Take() noexcept;
    // Stops and joins the thread; later takes map their regions themselves. In a process forked from
    // the one that started the thread (which the child does not have), it only stops the readying.
    void Stop() noexcept;

    std::size_t RegionBytes() const noexcept { return m_regionBytes; }
    // How many of the regions taken so far the thread had readied.
    std::size_t ReadiedTaken() const noexcept { return m_readiedTaken.load(std::memory_order_relaxed); }
    // Whether the thread of its own runs.
    bool Readying() const noexcept;
    // Whether a readied region waits for the next take.
    bool ReadyWaiting() const noexcept { return m_ready.load(std::memory_order_acquire) != nullptr; }

    // Gives back a region taken from a readier of `regionBytes`.
    static void Unmap(void* region, std::size_t regionBytes) noexcept;

private:
    // The thread: on each ring, makes the next region when none waits.
    void Serve() noexcept;
    // Starts the thread once; a thread the system refuses is reported, and the takes go on without it.
    void StartOnce() noexcept;

    const std::size_t m_regionBytes;
    const std::size_t m_quietRegions;
    std::atomic<void*> m_ready{nullptr};
    std::atomic<std::size_t> m_taken{0};
    std::atomic<std::size_t> m_readiedTaken{0};
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_threadLock;
    bool m_started = false;
    long m_startedIn = 0; // the process that started the thread
    // Made with the thread, so that a readier that never starts it holds no descriptor.
    std::unique_ptr<Doorbell> m_bell;
    std::thread m_thread;
};
} // namespace Platform
