#include "platform/WordLock.h"

#include <cerrno>
#include <ctime>
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform
{
namespace
{
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the lock's word is the futex's word");

long Membarrier(int command)
{
    return ::syscall(__NR_membarrier, command, 0, 0);
}

// The process's registration for barriers on its other threads; false where the system has none.
bool RegisterForBarriers()
{
    const int saved = errno;
    const long commands = Membarrier(MEMBARRIER_CMD_QUERY);
    const bool registered = commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
                            Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    errno = saved;
    return registered;
}

const bool g_registered = RegisterForBarriers();

// A waiter that could not have the other threads pass a barrier looks at the word again this often, so
// that a release that missed it is noticed.
constexpr long MISSED_RELEASE_NS = 1000000;

void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, bool bounded)
{
    timespec bound{0, MISSED_RELEASE_NS};
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
              bounded ? &bound : nullptr, nullptr, 0);
}
} // namespace

namespace Detail
{
std::atomic<bool> g_releaseWithoutFence{g_registered};

bool FenceOtherThreads()
{
    const int saved = errno;
    bool fenced = Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0;
    // A process that is not registered (a child after fork) registers and asks again.
    if (!fenced && errno == EPERM)
        fenced = Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
                 Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0;
    errno = saved;
    return fenced;
}

void ForceFencedReleases(bool fenced)
{
    g_releaseWithoutFence.store(!fenced && g_registered);
}
} // namespace Detail

void WordLock::LockContended()
{
    const int saved = errno;
    m_waiters.fetch_add(1, std::memory_order_seq_cst);
    // From here every release either sees this waiter or has stored the free word where it is seen below.
    // Without that barrier a release that does not fence itself may have missed the count: the sleep is
    // then bounded. (A release that fences itself is ordered with the count and the look at the word by
    // their common total order.)
    const bool bounded =
        !Detail::FenceOtherThreads() && Detail::g_releaseWithoutFence.load(std::memory_order_relaxed);
    for (;;)
    {
        uint32_t free = FREE;
        if (m_state.compare_exchange_strong(free, TAKEN, std::memory_order_seq_cst,
                                            std::memory_order_seq_cst))
            break;
        FutexWait(m_state, TAKEN, bounded);
    }
    m_waiters.fetch_sub(1, std::memory_order_relaxed);
    errno = saved;
}

void WordLock::WakeOne()
{
    const int saved = errno;
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    errno = saved;
}
} // namespace Platform
