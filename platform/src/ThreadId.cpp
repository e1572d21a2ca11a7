/*
 * Gives the calling thread's kernel id, as gettid reports it.
 */
#include "platform/ThreadId.h"

#include <unistd.h>

namespace Platform
{
uint32_t CurrentThreadId() noexcept
{
    return static_cast<uint32_t>(::gettid());
}
} // namespace Platform
