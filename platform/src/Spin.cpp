#include "platform/Spin.h"

#include <sched.h>

namespace Platform
{
namespace
{
constexpr int SPIN_MIN_CPUS = 4;

bool CountSpinCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return false;
    return CPU_COUNT(&set) >= SPIN_MIN_CPUS;
}
} // namespace

bool SpinAllowed()
{
    // Read once: the processors given to the process at start decide for its life.
    static const bool allowed = CountSpinCpus();
    return allowed;
}

} // namespace Platform
