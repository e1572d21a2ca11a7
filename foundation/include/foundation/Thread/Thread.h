#pragma once
// Worker thread base with a cooperative stop flag, the common frame of thread bodies, and sleeps.

#include "foundation/Thread/Nocopy.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Library::Thread
{
class TerminateWaiter;

// A thread is idle (no handle), running, or ended but not joined. A successful Join makes it idle
// again, after which it may be started anew. The stop flag is the only member other threads may touch;
// Start, Join, IsRunning, SetPriority and the destructor belong to the owner thread.
class Thread : private CNocopy
{
public:
    Thread();
    // Owners stop and join in their own destructors (StopAndJoin), while the body's members still exist.
    // A body found running here is reported with ReportAssertion, asked to stop and joined; a body that
    // destroys its own object is reported and its handle let go, since it cannot join itself.
    ~Thread() override;

    // The thread body.
    virtual void Run() = 0;

    // False while running. Otherwise clears the stop flag, starts Run on a new thread and answers
    // whether the thread was created. A body that ended without a Join is collected first.
    bool Start();
    // True from a successful Start until Run returns.
    bool IsRunning() const;
    void RequestStop();
    bool IsStopRequested() const;
    // Waits for the body to end, at most `ms` milliseconds (0 waits without limit). True, and the
    // object idle again, when it ended or was never started; false on time-out, with the thread still
    // attached. Called from the thread itself it answers false at once instead of waiting for ever.
    bool Join(unsigned ms = 0);
    // 0 lowest, 1 below normal, 2 normal, 3 above normal, 4 highest, other values normal; mapped to
    // nice values 10, 5, 0, -5, -10 of the running thread. False when not running or not permitted.
    bool SetPriority(unsigned level);
    // System thread id of the last started body (gettid), written before Start returns.
    uint32_t GetId() const;

    // The stop protocol of owners: request the stop, wake the body from what it waits on (`wake` may
    // be empty), then join without a time-out. Answers the result of Join.
    bool StopAndJoin(const std::function<void()>& wake = {});

private:
    friend class TerminateWaiter;
    struct Handle;

    // Descriptor that becomes readable when the body has ended; -1 without a handle.
    int FinishedFd() const;

    std::unique_ptr<Handle> m_handle;
    std::atomic<uint32_t> m_id{0};
    std::atomic<bool> m_stop{false};
};

// System id (gettid) of the calling thread.
uint32_t CurrentThreadId();

// Sleeps the given milliseconds; not interrupted by a stop request.
void Sleep(unsigned ms);

// Sleeps `ms` milliseconds in whole seconds, asking `stop` before every full second and once more
// before the remainder, and returns as soon as it answers true. Returns at once when `stop` is empty
// or `ms` is 0.
void InterruptibleSleep(unsigned ms, const std::function<bool()>& stop);

// The frame every thread body runs in: installs the exception handlers, reports InfoThreadStarted
// with `threadName`, runs `body` (the loop until the stop flag is set), reports a std::exception that
// escapes it as GeneralExceptionCaught with `runMethod` ("<Class>::run") and its text, and reports
// InfoThreadStopped with `threadName`.
void RunFrame(const char* threadName, const char* runMethod, const std::function<void()>& body);
} // namespace Library::Thread
