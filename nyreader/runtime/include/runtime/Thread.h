#pragma once
// The base of the runtime's long-lived worker threads: one system thread, named by its tag, that runs
// the derived class's Step pass after pass until it is told to stop, with its own error and event logs;
// an exception that escapes the work ends the thread with a debug message instead of the process. The
// system thread holds a ThreadNote for its whole life, so that the thread terminator knows it.
//
// Every started thread is also listed in the runtime's thread registry, so that the runtime, when it
// is unloaded with threads still running, stops and joins them before its logs close.

#include "runtime/Lock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace libv
{
class Thread : Noncopyable
{
public:
    Thread();
    virtual ~Thread();

    // Stores the tag and starts the system thread; raises std::system_error when it cannot be created.
    void Start(const std::string& tag);
    // Asks the thread to stop (OnStopRequest, then the flag) and joins it; call it from another thread.
    void Stop();
    // Asks the thread to stop (OnStopRequest, then the flag) without waiting for it.
    void RequestStop();
    // Whether a stop was asked for.
    bool IsStopRequested() const;
    // The thread's tag.
    const std::string& Tag() const;
    // The system id of the running thread (0 before it runs).
    uint32_t SystemId() const;

    // One pass of the work.
    virtual void Step() = 0;
    // Before the first pass: the translator of processor faults and the thread's logs, marked with the tag.
    virtual void OnStart();
    // After the last pass (not after an exception).
    virtual void OnFinish();
    // Before the stop flag is set: a Step that waits is woken here.
    virtual void OnStopRequest();

protected:
    // Waits the seconds (at least one) or until a stop is asked for; false when it was asked for.
    bool WaitSeconds(int seconds);

private:
    friend void threadFunc(Thread* thread);
    struct State;
    std::unique_ptr<State> m_state;
};

// The run loop of every Thread's system thread.
void threadFunc(Thread* thread);

// Asks the registered thread with the system id to stop, without waiting for it (for a terminating
// caller on another thread); false when no running thread has that id.
bool RequestThreadStop(uint32_t systemId);
// Stops and joins every thread still registered (the runtime's unloading); returns how many.
int StopAllThreads();
} // namespace libv
