/*
 * Start launches a thread that loops over the derived class's Step; Stop ends it through a flag
 * and a condition variable that WaitSeconds also watches, then joins it.
 */
#include "libvEx/MonitorThread.h"

#include "libvEx/Log.h"
#include "libvEx/ThreadTermination.h"

#include "platform/ThreadName.h"

#include <cxxabi.h>

#include <chrono>

namespace libv
{

MonitorThread::~MonitorThread()
{
    Stop();
}

void MonitorThread::Start(const char* tag)
{
    m_tag = std::string(tag != nullptr ? tag : "").substr(0, 7);
    m_stop = false;
    // Assigning over a still joinable thread terminates the process, so a restart needs Stop
    // first.
    m_thread = std::thread([this] { Run(); });
}

void MonitorThread::Stop()
{
    {
        // Without the lock the flag could change between a waiter's check and its sleep, and the
        // wake-up would be lost.
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool MonitorThread::WaitSeconds(int seconds)
{
    std::unique_lock lock(m_mutex);
    // The predicate's value comes back negated: a timeout gives true. Seconds of 0 or -5 wait 1.
    return !m_wake.wait_for(lock, std::chrono::seconds(seconds > 0 ? seconds : 1),
                            [this] { return m_stop.load(); });
}

void MonitorThread::Run()
{
    const ThreadNote note;
    try
    {
        Platform::SetCurrentThreadName(m_tag.c_str());
        init_errorlog(nullptr, m_tag.c_str(), nullptr);
        init_eventlog(nullptr, m_tag.c_str(), nullptr);
        while (!m_stop.load())
            Step();
    }
    catch (const std::exception& failure)
    {
        devent(0, "libv::threadFunc:m_tag<%s>what()<%s>", m_tag.c_str(), failure.what());
    }
    catch (const abi::__forced_unwind&)
    {
        // The thread terminator ends the thread by cancellation: its unwinding goes on.
        throw;
    }
    catch (...)
    {
        devent(0, "libv::threadFunc:m_tag<%s>unknown exception", m_tag.c_str());
    }
}

} // namespace libv
