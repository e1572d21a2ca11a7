#pragma once
// The gate every call into the caller's callbacks of one connection passes. Once the caller has closed
// the connection the gate is shut: no callback starts any more, and Shut returns only after the
// callbacks under way on other threads have returned, so that nothing reaches the caller after its slot
// was freed. A callback that closes its own connection (Shut on the thread that is inside the gate) does
// not wait for itself.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#pragma GCC visibility push(hidden)

class CallbackGate
{
public:
    // False once the gate is shut; otherwise the caller is inside until Leave.
    bool Enter()
    {
        std::lock_guard lock(mutex_);
        if (shut_)
            return false;
        inside_.push_back(std::this_thread::get_id());
        return true;
    }
    void Leave()
    {
        {
            std::lock_guard lock(mutex_);
            auto it = std::find(inside_.begin(), inside_.end(), std::this_thread::get_id());
            if (it != inside_.end())
                inside_.erase(it);
        }
        left_.notify_all();
    }
    // Refuses new entries and waits until only the calling thread (if any) is inside.
    void Shut()
    {
        std::unique_lock lock(mutex_);
        shut_ = true;
        const auto self = std::this_thread::get_id();
        left_.wait(lock,
                   [&] {
                       return std::all_of(inside_.begin(), inside_.end(),
                                          [&](std::thread::id t) { return t == self; });
                   });
    }
    bool IsShut() const
    {
        std::lock_guard lock(mutex_);
        return shut_;
    }

    // Enter and Leave around one scope.
    class Pass
    {
    public:
        explicit Pass(CallbackGate& gate) : gate_(gate), open_(gate.Enter()) {}
        ~Pass()
        {
            if (open_)
                gate_.Leave();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return open_; }

    private:
        CallbackGate& gate_;
        const bool open_;
    };

private:
    mutable std::mutex mutex_;
    std::condition_variable left_;
    std::vector<std::thread::id> inside_;
    bool shut_ = false;
};

#pragma GCC visibility pop
