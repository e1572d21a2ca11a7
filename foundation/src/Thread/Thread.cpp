#include "foundation/Thread/Thread.h"

#include "Thread/Detail.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Thread/ExceptionHandlers.h"
#include "foundation/Thread/ReportAssertion.h"
#include "platform/Entropy.h"
#include "platform/Poll.h"
#include "platform/ThreadIdentity.h"
#include "platform/ThreadName.h"

#include <chrono>
#include <exception>
#include <future>
#include <new>
#include <system_error>
#include <thread>

namespace Library::Thread
{
namespace
{
// End of a body, shared by the thread object and the running body so that the body may outlive a
// destroyed object. The descriptor becomes readable once Run has returned.
struct Finish
{
    int fd = Detail::CreateEventFd(false);
    std::atomic<bool> done{false};

    Finish() = default;
    Finish(const Finish&) = delete;
    Finish& operator=(const Finish&) = delete;
    ~Finish()
    {
        if (fd >= 0)
            Platform::CloseWaitable(fd);
    }

    void Mark()
    {
        done.store(true);
        Detail::SignalFd(fd);
    }
};

// InfoThreadStarted or InfoThreadStopped for a thread's display name.
void ReportThreadState(uint32_t code, const char* threadName)
{
    CSyslog::Submit(AppendSyslogParam(NewSyslogInfo(code, g_Syslog), threadName ? threadName : ""), g_Syslog);
}
} // namespace

struct Thread::Handle
{
    std::thread thread;
    std::shared_ptr<Finish> finish;
};

Thread::Thread() = default;

// By the time this runs, the derived object is gone, and with it whatever a running body uses of it:
// owners stop and join in their own destructors. What reaches this point is an owner's fault; it is
// reported, and the thread is still stopped and joined so that no body outlives its object unowned.
Thread::~Thread()
{
    if (!m_handle || !m_handle->thread.joinable())
        return;
    if (m_handle->thread.get_id() == std::this_thread::get_id())
    {
        // A body that destroys its own object cannot wait for itself. It is the only thread that still
        // runs for this object and touches only the shared end signal once Run has returned, so its
        // handle is let go here.
        ReportAssertion("Thread object destroyed by its own running body", __FILE__, __LINE__);
        m_handle->thread.detach();
        return;
    }
    if (IsRunning())
    {
        ReportAssertion("Thread object destroyed while its body runs; stopping and joining it", __FILE__,
                        __LINE__);
        RequestStop();
    }
    m_handle->thread.join();
}

bool Thread::Start()
{
    if (IsRunning())
        return false;
    m_stop.exchange(false);
    if (m_handle)
    {
        // Ended but never joined: the body has returned, so this join is short.
        if (m_handle->thread.joinable())
            m_handle->thread.join();
        m_handle.reset();
    }

    auto finish = std::make_shared<Finish>();
    if (finish->fd < 0)
        return false;
    auto handle = std::make_unique<Handle>();
    handle->finish = finish;

    // Two hand-overs: the body publishes its id before Start returns, and Run begins only once the
    // handle is in place (so a body may use Join, IsRunning and GetId on itself).
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    std::promise<void> go;
    std::shared_future<void> goSignal = go.get_future().share();
    try
    {
        handle->thread = std::thread(
            [this, finish, started = std::move(started), goSignal]() mutable
            {
                m_id.store(CurrentThreadId());
                started.set_value();
                goSignal.wait();
                Run();
                // `this` may be gone by now; only the shared end signal is touched.
                finish->Mark();
            });
    }
    catch (const std::system_error& e)
    {
        try
        {
            LogErrorFormatted(63 /* ErrorFreeText */, "Unable to start a thread: %s", e.what());
        }
        catch (const std::bad_alloc&)
        {
            // The report itself failed: the answer false still tells the owner.
        }
        return false;
    }
    ready.wait();
    m_handle = std::move(handle);
    go.set_value();
    return true;
}

bool Thread::IsRunning() const
{
    return m_handle && !m_handle->finish->done.load();
}

void Thread::RequestStop()
{
    m_stop.exchange(true);
}

bool Thread::IsStopRequested() const
{
    return m_stop.load();
}

bool Thread::Join(unsigned ms)
{
    if (!m_handle)
        return true;
    if (m_handle->thread.get_id() == std::this_thread::get_id())
        return false;
    const Detail::WaitItem item{m_handle->finish->fd, false};
    if (Detail::WaitForItems(&item, 1, false, ms) != 0)
        return false;
    if (m_handle->thread.joinable())
        m_handle->thread.join();
    m_handle.reset();
    return true;
}

bool Thread::SetPriority(unsigned level)
{
    static constexpr int kNice[] = {10, 5, 0, -5, -10};
    if (!IsRunning())
        return false;
    const int nice = level < sizeof kNice / sizeof kNice[0] ? kNice[level] : 0;
    return Platform::SetThreadNiceness(m_id.load(), nice) == 0;
}

uint32_t Thread::GetId() const
{
    return m_id.load();
}

bool Thread::StopAndJoin(const std::function<void()>& wake)
{
    RequestStop();
    if (wake)
        wake();
    return Join(0);
}

int Thread::FinishedFd() const
{
    return m_handle ? m_handle->finish->fd : -1;
}

uint32_t CurrentThreadId()
{
    return Platform::ThreadNumber();
}

void Sleep(unsigned ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void InterruptibleSleep(unsigned ms, const std::function<bool()>& stop)
{
    Detail::InterruptibleSleepWith(ms, stop, [](unsigned step) { Sleep(step); });
}

void Detail::InterruptibleSleepWith(unsigned ms, const std::function<bool()>& stop,
                                    const std::function<void(unsigned)>& sleep)
{
    if (!stop || ms == 0)
        return;
    unsigned steps = ms / 1000;
    const unsigned rest = ms % 1000;
    for (;;)
    {
        if (stop())
            return;
        if (steps == 0)
            break;
        sleep(1000);
        --steps;
    }
    sleep(rest);
}

void RunFrame(const char* threadName, const char* runMethod, const std::function<void()>& body)
{
    Library::SEH::InstallExceptionHandlers();
    Platform::SetCurrentThreadName(threadName);
    ReportThreadState(Syslog::Info::InfoThreadStarted, threadName);
    try
    {
        if (body)
            body();
    }
    catch (const std::exception& e)
    {
        auto message = NewSyslogError(Syslog::Error::GeneralExceptionCaught, g_Syslog);
        message = AppendSyslogParam(std::move(message), runMethod ? runMethod : "");
        CSyslog::Submit(AppendSyslogParam(std::move(message), e.what()), g_Syslog);
    }
    ReportThreadState(Syslog::Info::InfoThreadStopped, threadName);
}
} // namespace Library::Thread
