#pragma once
// A lock of one word (the transport's senders' lock, taken around every frame, and the word under the
// re-entrant lock): taken with one atomic instruction and given back with a plain store while nobody
// waits for it, where a std::mutex costs a call into the thread library both ways. A thread that finds it
// taken counts itself among the lock's waiters and sleeps on its word until a holder gives it back;
// nobody spins. It meets the standard's Lockable requirements (std::lock_guard, std::unique_lock); it does
// not serve a condition variable.
//
// The release stores the free word and then reads the waiters' count, with no fence between them: a
// full fence there would wait for every store the holder made under the lock (a record filled, a frame
// packed) to leave the processor. Instead a waiter, once it has counted itself and before it looks at the
// word, has every other thread of the process pass a full memory barrier (Detail::FenceOtherThreads).
// Either the holder read the count after that barrier, and sees the waiter, or it stored the free word
// before it, and the waiter sees the word free. Where the system cannot make the other threads pass a
// barrier, each release fences itself, as every release did before.

#include <atomic>
#include <cstdint>

namespace Platform
{
namespace Detail
{
// True once the process may have its other threads pass a memory barrier (set at the start of the
// program where the system allows it): the releases then need no fence of their own.
extern std::atomic<bool> g_releaseWithoutFence;
// Has every other running thread of the process pass a full memory barrier; false when the system
// could not.
bool FenceOtherThreads();
// For tests: every release fences itself (true), or only where the other threads cannot be made to pass
// a barrier (false). Changed only while no lock is held or waited for.
void ForceFencedReleases(bool fenced);
} // namespace Detail

class WordLock
{
public:
    void lock()
    {
        uint32_t free = FREE;
        if (!m_state.compare_exchange_strong(free, TAKEN, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            LockContended();
    }

    bool try_lock()
    {
        uint32_t free = FREE;
        return m_state.compare_exchange_strong(free, TAKEN, std::memory_order_acquire,
                                               std::memory_order_relaxed);
    }

    void unlock()
    {
        if (Detail::g_releaseWithoutFence.load(std::memory_order_relaxed))
        {
            m_state.store(FREE, std::memory_order_release);
            if (m_waiters.load(std::memory_order_relaxed) != 0)
                WakeOne();
            return;
        }
        // The store and the full fence in one instruction; the count read in the same total order as a
        // waiter's counting and its look at the word.
        m_state.exchange(FREE, std::memory_order_seq_cst);
        if (m_waiters.load(std::memory_order_seq_cst) != 0)
            WakeOne();
    }

private:
    static constexpr uint32_t FREE = 0;
    static constexpr uint32_t TAKEN = 1;

    // Counts the caller among the waiters and sleeps until it takes the lock (WordLock.cpp).
    void LockContended();
    // Wakes one thread sleeping on the word.
    void WakeOne();

    std::atomic<uint32_t> m_state{FREE};
    // Threads in LockContended: counted before they look at the word, uncounted once they hold the lock.
    std::atomic<uint32_t> m_waiters{0};
};
} // namespace Platform
