#include "runtime/Thread.h"

#include "runtime/CommonRoutines.h"
#include "runtime/Errors.h"
#include "runtime/Log.h"
#include "runtime/ThreadTermination.h"

#include "platform/ThreadIdentity.h"
#include "platform/ThreadName.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace libv
{
struct Thread::State
{
    std::thread system;
    std::atomic<bool> stop{false};
    std::string m_tag;
    std::atomic<uint32_t> systemId{0};
    std::mutex joining; // one joiner at a time: the owner or the registry at unloading
    std::atomic<bool> registered{false};
    std::mutex waiting; // with wake: a WaitSeconds of the thread ends at the stop request
    std::condition_variable wake;
};

namespace
{
// The threads started and not yet stopped. It is made after the logs' process-wide objects, so it is
// destroyed before them: threads still running at unloading are stopped while their logs are open.
class ThreadRegistry
{
public:
    static ThreadRegistry& Instance()
    {
        static ThreadRegistry registry;
        return registry;
    }
    ~ThreadRegistry() { StopAll(); }

    void Add(Thread* thread)
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_threads.push_back(thread);
    }
    void Remove(Thread* thread)
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_threads.erase(std::remove(m_threads.begin(), m_threads.end(), thread), m_threads.end());
    }
    bool RequestStop(uint32_t systemId);
    int StopAll();

private:
    ThreadRegistry() { PrepareLogs(); }
    // Recursive: StopAll holds it while a thread's Stop removes that thread, so an owner that stops and
    // destroys its thread at the same moment waits until StopAll is done with it.
    std::recursive_mutex m_mutex;
    std::vector<Thread*> m_threads;
};

bool ThreadRegistry::RequestStop(uint32_t systemId)
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (Thread* thread : m_threads)
        if (thread->SystemId() == systemId)
        {
            thread->RequestStop();
            return true;
        }
    return false;
}

int ThreadRegistry::StopAll()
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int stopped = 0;
    while (!m_threads.empty())
    {
        m_threads.back()->Stop(); // removes it from the list
        ++stopped;
    }
    return stopped;
}

const char* OrNull(const char* text)
{
    return text != nullptr ? text : "{NULL}";
}
} // namespace

Thread::Thread() : m_state(std::make_unique<State>()) {}

Thread::~Thread() = default;

void Thread::Start(const std::string& tag)
{
    m_state->m_tag = tag;
    ThreadRegistry& registry = ThreadRegistry::Instance();
    m_state->system = std::thread(threadFunc, this);
    m_state->registered = true;
    registry.Add(this);
}

void Thread::RequestStop()
{
    OnStopRequest();
    {
        const std::lock_guard<std::mutex> lock(m_state->waiting);
        m_state->stop.store(true);
    }
    m_state->wake.notify_all();
}

void Thread::Stop()
{
    RequestStop();
    {
        const std::lock_guard<std::mutex> lock(m_state->joining);
        if (m_state->system.joinable() && m_state->system.get_id() != std::this_thread::get_id())
            m_state->system.join();
    }
    // Once the registry has stopped every thread (the runtime's unloading) it is not touched again.
    if (m_state->registered.exchange(false))
        ThreadRegistry::Instance().Remove(this);
}

bool Thread::WaitSeconds(int seconds)
{
    std::unique_lock<std::mutex> lock(m_state->waiting);
    return !m_state->wake.wait_for(lock, std::chrono::seconds(seconds > 0 ? seconds : 1),
                                   [this] { return m_state->stop.load(); });
}

bool Thread::IsStopRequested() const
{
    return m_state->stop.load();
}

const std::string& Thread::Tag() const
{
    return m_state->m_tag;
}

uint32_t Thread::SystemId() const
{
    return m_state->systemId.load();
}

void Thread::OnStart()
{
    SetThreadTranslator(seh_translator);
    init_errorlog(nullptr, m_state->m_tag.c_str(), nullptr);
    init_eventlog(nullptr, m_state->m_tag.c_str(), nullptr);
}

void Thread::OnFinish() {}

void Thread::OnStopRequest() {}

void threadFunc(Thread* thread)
{
    const ThreadNote note;
    thread->m_state->systemId.store(Platform::CurrentThreadId());
    const std::string& tag = thread->m_state->m_tag;
    try
    {
        Platform::SetCurrentThreadName(tag.c_str());
        thread->OnStart();
        while (!thread->m_state->stop.load())
            thread->Step();
        thread->OnFinish();
    }
    catch (const CEmptyError& e)
    {
        DebugMessage message("libv::threadFunc", 0);
        *message.stream << "m_tag<" << tag << ">"
                        << "e.GetErrorDesc()<" << OrNull(e.GetErrorDesc()) << ">";
    }
    catch (const std::exception& e)
    {
        DebugMessage message("libv::threadFunc", 0);
        *message.stream << "m_tag<" << tag << ">"
                        << "what()<" << OrNull(e.what()) << ">";
    }
    catch (const abi::__forced_unwind&)
    {
        // The thread terminator ends the thread by cancellation: its unwinding goes on.
        throw;
    }
    catch (...)
    {
        DebugMessage message("libv::threadFunc", 0);
        *message.stream << "m_tag<" << tag << ">"
                        << "...";
    }
    devent(-5, "Thread finished.");
}

bool RequestThreadStop(uint32_t systemId)
{
    return ThreadRegistry::Instance().RequestStop(systemId);
}

int StopAllThreads()
{
    return ThreadRegistry::Instance().StopAll();
}
} // namespace libv
