#include "foundation/Thread/ExceptionHandlers.h"

#include "foundation/Thread/Thread.h"
#include "platform/CrashHandler.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace Library::SEH
{
namespace
{
[[noreturn]] void OnTerminate() noexcept
{
    const unsigned tid = Library::Thread::CurrentThreadId();
    if (std::exception_ptr current = std::current_exception())
    {
        try
        {
            std::rethrow_exception(current);
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "<tid=%05u> Unhandled exception: %s\n", tid, e.what());
        }
        catch (...)
        {
            std::fprintf(stderr, "<tid=%05u> Unhandled exception of unknown type\n", tid);
        }
    }
    else
    {
        std::fprintf(stderr, "<tid=%05u> Terminated without an active exception\n", tid);
    }
    std::fflush(stderr);
    std::abort();
}
} // namespace

void InstallExceptionHandlers()
{
    std::set_terminate(&OnTerminate);
    // The calling thread gets its alternate signal stack, so that the crash handler can report a stack
    // overflow of this thread too.
    Platform::EnsureAltStack();
}
} // namespace Library::SEH
