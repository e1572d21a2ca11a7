// The niceness of a thread, apart from the thread identities: the fuzzers' platform layer, which leaves
// those out, has it too.
#include "platform/ThreadIdentity.h"

#include <sys/resource.h>

namespace Platform
{
int SetThreadNiceness(std::uint32_t threadId, int niceness) noexcept
{
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), niceness);
}
} // namespace Platform
