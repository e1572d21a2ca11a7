#pragma once

// The kernel's identities of the process's threads.

#include <cstdint>

namespace Platform
{

// The kernel thread id of the calling thread (gettid), as process listings and log lines show it.
uint32_t CurrentThreadId() noexcept;

// The native handle of the calling thread (what std::thread::native_handle answers for it).
unsigned long CurrentThreadHandle();

// True while a thread of this process with the kernel thread id exists (it has not ended).
bool ThreadExists(long threadId);

// Sets the scheduling niceness of the thread with the kernel thread id (-20 most favoured, 19 least); 0,
// or -1 with errno set.
int SetThreadNiceness(std::uint32_t threadId, int niceness) noexcept;

// Asks the thread (its native handle) to end at its next cancellation point (a blocking wait, a sleep, a
// read): it unwinds its stack there, running the destructors of its frames. 0, or the error number.
int CancelThread(unsigned long nativeHandle);

} // namespace Platform
