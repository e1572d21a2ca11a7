#pragma once
// Waits until any of a set of threads ends.

#include <cstddef>
#include <vector>

namespace Library::Thread
{
class Thread;

class TerminateWaiter
{
public:
    static constexpr std::size_t kMaxThreads = 64;

    virtual ~TerminateWaiter() = default;

    // False for null or when 64 threads are listed; otherwise true, listing a thread only once.
    bool Add(Thread* thread);
    void Remove(Thread* thread);
    // The listed thread that has ended (the first in list order when several have), null on time-out,
    // FailureMarker() when the wait fails: an empty list, or a listed thread without a handle (never
    // started or already joined). 0 ms waits without limit. An ended thread stays signalled until it
    // is joined.
    Thread* Wait(unsigned ms = 0);

    // All-ones pointer value, never a valid thread.
    static Thread* FailureMarker() noexcept;

private:
    std::vector<Thread*> m_threads;
};
} // namespace Library::Thread
