#pragma once
// Starting two threads that only work together (a connection's send and receive threads): either both
// run, or neither does by the time the failure is answered.

#include <mutex>
#include <system_error>
#include <thread>

namespace xw_link
{
// Which thread of a pair could not be started, with the system's error.
struct PairStartFailure
{
    int which = 0; // 0 none, 1 the first, 2 the second
    std::error_code error;

    explicit operator bool() const { return which != 0; }
};

// Called with `lock` held, the lock that guards both slots. Starts `first` with makeFirst(), then
// `second` with makeSecond() (each returns a std::thread and throws std::system_error when no thread
// can be made). When the second cannot start, the first is taken out of its slot, the lock is released
// (the first thread may need it on its way out), stopFirst() asks it to end and it is joined before the
// failure is returned. The lock is held again on return in every case.
template <typename MakeFirst, typename MakeSecond, typename StopFirst>
PairStartFailure StartThreadPair(std::unique_lock<std::mutex>& lock, std::thread& first, std::thread& second,
                                 MakeFirst makeFirst, MakeSecond makeSecond, StopFirst stopFirst)
{
    try
    {
        first = makeFirst();
    }
    catch (const std::system_error& e)
    {
        return PairStartFailure{1, e.code()};
    }
    try
    {
        second = makeSecond();
    }
    catch (const std::system_error& e)
    {
        std::thread started = std::move(first);
        lock.unlock();
        stopFirst();
        started.join();
        lock.lock();
        return PairStartFailure{2, e.code()};
    }
    return {};
}
} // namespace xw_link
