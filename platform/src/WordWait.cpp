#include "platform/WordWait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform
{
namespace
{
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the futex is the atomic's own word");

uint32_t* Address(const std::atomic<uint32_t>& word)
{
    return reinterpret_cast<uint32_t*>(const_cast<std::atomic<uint32_t>*>(&word));
}
} // namespace

void WaitWhileEquals(const std::atomic<uint32_t>& word, uint32_t expected)
{
    // EAGAIN (the word changed), EINTR and a wake-up all return: the caller decides by the word.
    ::syscall(SYS_futex, Address(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void WakeOne(const std::atomic<uint32_t>& word)
{
    ::syscall(SYS_futex, Address(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
} // namespace Platform
