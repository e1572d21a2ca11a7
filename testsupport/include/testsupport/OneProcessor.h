#pragma once
// Holds the calling process to the one processor it runs on now: for a test, in a process of its own
// (a death test's), of code that decides by the processors it may run on.

#include <sched.h>

namespace testsupport
{
// True when the process may now run on one processor only.
inline bool HoldToOneProcessor()
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    return ::sched_setaffinity(0, sizeof one, &one) == 0;
}
} // namespace testsupport
