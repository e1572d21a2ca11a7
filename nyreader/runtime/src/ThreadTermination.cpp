#include "runtime/ThreadTermination.h"

#include "runtime/Dumps.h"
#include "runtime/Log.h"
#include "runtime/StackWalk.h"

#include "platform/ThreadIdentity.h"

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

namespace
{
// Windows' error of a handle that names no thread.
constexpr int InvalidHandle = 6;
// Ended threads kept for the "not active" answer; the oldest are forgotten beyond this.
constexpr std::size_t EndedThreadsKept = 256;

struct NotedThread
{
    long threadId = 0;
    bool running = true;
    uint32_t exitCode = 0;
    std::optional<uint32_t> terminationCode; // the code a termination in progress ends it with
    uint64_t order = 0;
};

class ThreadRegistry
{
public:
    void Started(libv::NativeThreadHandle handle)
    {
        const std::lock_guard lock(m_mutex);
        m_threads[handle] = NotedThread{Platform::CurrentThreadId(), true, 0, std::nullopt, ++m_order};
    }
    void Ended(libv::NativeThreadHandle handle, uint32_t exitCode)
    {
        {
            const std::lock_guard lock(m_mutex);
            NotedThread& thread = m_threads[handle];
            thread.running = false;
            thread.exitCode = thread.terminationCode.value_or(exitCode);
            thread.order = ++m_order;
            ForgetOldest();
        }
        m_changed.notify_all();
    }
    std::optional<NotedThread> Find(libv::NativeThreadHandle handle)
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_threads.find(handle);
        if (it == m_threads.end())
            return std::nullopt;
        return it->second;
    }
    void Terminating(libv::NativeThreadHandle handle, uint32_t exitCode)
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_threads.find(handle);
        if (it != m_threads.end())
            it->second.terminationCode = exitCode;
    }
    bool WaitEnded(libv::NativeThreadHandle handle, std::chrono::milliseconds bound)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound,
                                  [&]
                                  {
                                      const auto it = m_threads.find(handle);
                                      return it == m_threads.end() || !it->second.running;
                                  });
    }

    void ForgetEnded()
    {
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_threads, [](const auto& entry) { return !entry.second.running; });
    }

private:
    void ForgetOldest()
    {
        std::size_t ended = 0;
        for (const auto& entry : m_threads)
            ended += entry.second.running ? 0 : 1;
        while (ended > EndedThreadsKept)
        {
            auto oldest = m_threads.end();
            for (auto it = m_threads.begin(); it != m_threads.end(); ++it)
                if (!it->second.running &&
                    (oldest == m_threads.end() || it->second.order < oldest->second.order))
                    oldest = it;
            m_threads.erase(oldest);
            --ended;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<libv::NativeThreadHandle, NotedThread> m_threads;
    uint64_t m_order = 0;
};

// Never destroyed: a thread left detached after its termination notes its end whenever its unwinding
// gets there, which may be after the process has begun to exit.
ThreadRegistry& Registry()
{
    static ThreadRegistry* const registry = new ThreadRegistry;
    return *registry;
}

// Steps 3 to 5 for a thread the runtime did not start: whether it still runs and where it stands are
// known of noted threads only, so it is cancelled as it is (the caller answers for a handle of a live
// thread), its call stack reported as not available.
int TerminateUnnoted(libv::NativeThreadHandle handle, uint32_t exitCode)
{
    if (exitCode != 0)
        exc_h_print(
            "VTerminateThread. The call stack is not reported: the thread was not started by the runtime.");
    const int failure = Platform::CancelThread(handle);
    if (failure != 0)
    {
        exc_h_print("TerminateThread failed with error code %d.", failure);
        return 0;
    }
    return 1;
}

// Steps 2 to 5 of a termination, after the announcement.
int Terminate(libv::NativeThreadHandle handle, const std::optional<NotedThread>& noted, uint32_t exitCode)
{
    if (IsAutoDumpCreationEnabled())
    {
        const std::lock_guard lock(libv::DiagnosticsLock());
        libv::WriteProcessDump(0);
    }
    if (!noted.has_value())
    {
        if (handle == libv::NativeThreadHandle{})
        {
            exc_h_print("GetExitCodeThread GLE [%d]", InvalidHandle);
            return 0;
        }
        return TerminateUnnoted(handle, exitCode);
    }
    const bool running = noted->running && Platform::ThreadExists(noted->threadId);
    if (!running)
    {
        exc_h_print("Thread is not active. ExitCode [%d]",
                    static_cast<int>(noted->running ? 0 : noted->exitCode));
        return 0;
    }
    if (exitCode != 0 && !libv::ReportCallStack(noted->threadId, nullptr, &libv::EventLogSink))
    {
        // The thread did not answer the signal that takes its stack.
        exc_h_print("GetThreadContext GLE [%d]", ETIMEDOUT);
        return 0;
    }
    Registry().Terminating(handle, exitCode);
    const int failure = Platform::CancelThread(handle);
    if (failure != 0)
    {
        exc_h_print("TerminateThread failed with error code %d.", failure);
        return 0;
    }
    return 1;
}
} // namespace

namespace libv
{
ThreadNote::ThreadNote() : m_handle(Platform::CurrentThreadHandle())
{
    Registry().Started(m_handle);
}

ThreadNote::~ThreadNote()
{
    Registry().Ended(m_handle, m_exitCode);
}

bool WaitThreadEnded(NativeThreadHandle handle, std::chrono::milliseconds bound)
{
    return Registry().WaitEnded(handle, bound);
}

void ForgetEndedThreadsForTests()
{
    Registry().ForgetEnded();
}
} // namespace libv

extern "C"
{
    int VTerminateThread(libv::NativeThreadHandle handle, uint32_t exitCode)
    {
        const std::optional<NotedThread> noted = Registry().Find(handle);
        if (noted.has_value())
            exc_h_print("VTerminateThread. Terminating thread %u.", static_cast<unsigned>(noted->threadId));
        else
            exc_h_print("VTerminateThread. Terminating thread. Thread's ID is unknown because failed to load "
                        "GetThreadId function (kernel32.dll).");
        return Terminate(handle, noted, exitCode);
    }

    bool VTerminateThreadEx(std::thread* thread, uint32_t exitCode)
    {
        const bool holdsThread = thread != nullptr && thread->joinable();
        const libv::NativeThreadHandle handle =
            holdsThread ? thread->native_handle() : libv::NativeThreadHandle{};
        const std::optional<NotedThread> noted =
            holdsThread ? Registry().Find(handle) : std::optional<NotedThread>{};
        exc_h_print("%s%u%s", "VTerminateThread.Terminating thread ",
                    static_cast<unsigned>(noted.has_value() ? noted->threadId : 0), ".");
        if (Terminate(handle, noted, exitCode) == 0)
            return false;
        thread->detach();
        return true;
    }
}
