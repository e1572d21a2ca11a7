#pragma once

// The owned thread of the runtime's periodic monitors ("MEMM", "TRAF"): it runs Step pass after pass
// until Stop, names itself and binds its logs with its tag, notes itself for the thread terminator, and
// turns an exception that escapes Step into a debug event that ends the thread (not the process). The
// owner stops and joins it; the destructor of a derived class calls Stop first.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace libv
{

class MonitorThread
{
public:
    MonitorThread() = default;
    virtual ~MonitorThread();
    MonitorThread(const MonitorThread&) = delete;
    MonitorThread& operator=(const MonitorThread&) = delete;

    // Starts the system thread with the tag (at most 7 characters are kept); raises std::system_error
    // when it cannot be created.
    void Start(const char* tag);
    // Sets the stop flag, wakes a waiting pass and joins the thread (not from the thread itself).
    void Stop();
    // The stop flag.
    bool IsStopRequested() const { return m_stop.load(); }

protected:
    // One pass of the work.
    virtual void Step() = 0;
    // Waits the seconds (at least one) or until Stop; false when the stop was asked for.
    bool WaitSeconds(int seconds);

private:
    void Run();

    std::string m_tag;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};

} // namespace libv
