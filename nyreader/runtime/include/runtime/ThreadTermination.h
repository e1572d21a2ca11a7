#pragma once

// Ending a thread that no longer answers, with a trace of why: its identity, a process dump (when
// automatic dumps are on), its call stack, then the end. A thread of this process cannot be killed
// safely on Linux, so the thread is cancelled instead: it ends at its next cancellation point (a
// blocking wait, a sleep, a read), unwinding its stack and running its destructors, so locks held
// through guards are released and the process stays whole. A thread that never reaches a cancellation
// point does not end.
//
// The terminator knows the threads that note themselves: a thread of the runtime holds a ThreadNote
// from its start to its end (the monitor threads do; the runtime's thread class calls the same hook),
// which tells the terminator its kernel thread id and, once it has ended, its exit code. An ended
// thread is remembered under its handle until a new noted thread gets the same handle (the system
// hands out the handles of joined threads again): until then a thread that is not noted and has that
// handle is answered as not active, and is not touched. Any other thread (one the host started) is
// cancelled as it is: its thread id, whether it still runs and its call stack are not known, so the
// handle must be one of a thread that has not been joined.

#include <chrono>
#include <cstdint>
#include <thread>

namespace libv
{

using NativeThreadHandle = std::thread::native_handle_type;

// Registration hook of a thread: notes the calling thread as running from construction and as ended,
// with its exit code, at destruction (also when the thread is cancelled).
class ThreadNote
{
public:
    ThreadNote();
    ~ThreadNote();
    ThreadNote(const ThreadNote&) = delete;
    ThreadNote& operator=(const ThreadNote&) = delete;
    // The exit code the thread is noted with when it ends (0 unless set).
    void SetExitCode(uint32_t code) { m_exitCode = code; }

private:
    NativeThreadHandle m_handle;
    uint32_t m_exitCode = 0;
};

// Waits until the noted thread has ended; false after the bound without that.
bool WaitThreadEnded(NativeThreadHandle handle, std::chrono::milliseconds bound);
// Forgets the threads that have ended.
void ForgetEndedThreadsForTests();

} // namespace libv

extern "C"
{
    // Logs, dumps (when automatic dumps are on), reports the stack (when the exit code is not 0) and
    // ends the thread; 1 when it was asked to end, 0 when a step failed (each failure is logged).
    int VTerminateThread(libv::NativeThreadHandle handle, uint32_t exitCode);
    // VTerminateThread for a thread object, which is left empty (detached) after success.
    bool VTerminateThreadEx(std::thread* thread, uint32_t exitCode);
}
