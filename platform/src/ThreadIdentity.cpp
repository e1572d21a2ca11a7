/*
 * Gives the calling thread's kernel id and pthread handle, and checks or cancels a thread by one
 * of them.
 */
#include "platform/ThreadIdentity.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace Platform
{

uint32_t CurrentThreadId() noexcept
{
    return static_cast<uint32_t>(::gettid());
}

unsigned long CurrentThreadHandle()
{
    return static_cast<unsigned long>(::pthread_self());
}

// Finds only threads of this process; EPERM means there but not signallable.
bool ThreadExists(long threadId)
{
    // Signal 0 checks that the thread is there without sending anything.
    return threadId > 0 && (::syscall(SYS_tgkill, ::getpid(), threadId, 0) == 0 || errno == EPERM);
}

int CancelThread(unsigned long nativeHandle)
{
    return ::pthread_cancel(static_cast<pthread_t>(nativeHandle));
}

} // namespace Platform
