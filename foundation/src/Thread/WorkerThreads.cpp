/*
 * Runs one body on several threads, each with its own index, and carries the first exception back
 * to the owner. Start stores the body and creates the threads, Run catches what the body throws,
 * and Join waits for all of them before it rethrows. The error slot is shared by the workers under
 * a lock; later exceptions are only logged.
 */
#include "foundation/Thread/WorkerThreads.h"

#include "foundation/Syslog/SyslogData.h"
#include "foundation/Thread/ReportAssertion.h"

#include <new>
#include <system_error>
#include <utility>

namespace Library::Thread
{
// The threads use this object, so they are joined before its members go. After that no worker can
// write m_error, and it is read without the lock.
CWorkerThreads::~CWorkerThreads()
{
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
    if (m_error)
        ReportAssertion("A worker thread's exception was never taken by its owner", __FILE__, __LINE__);
}

unsigned CWorkerThreads::Start(unsigned count, std::function<void(unsigned)> body)
{
    // Set before the first thread exists, because Run reads it without a lock.
    m_body = std::move(body);
    m_threads.reserve(count);
    for (unsigned index = 0; index < count; ++index)
    {
        try
        {
            m_threads.emplace_back([this, index] { Run(index); });
        }
        catch (const std::system_error& e)
        {
            try
            {
                LogErrorFormatted(63 /* ErrorFreeText */, "Unable to start a thread: %s", e.what());
            }
            catch (const std::bad_alloc&)
            {
                // The report itself failed: the count answered still tells the owner.
            }
            // Threads already created keep running: if the third of four fails, the answer is 2
            // and indexes 0 and 1 are at work.
            break;
        }
    }
    return static_cast<unsigned>(m_threads.size());
}

void CWorkerThreads::Join()
{
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
    std::exception_ptr error;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // Emptying the slot hands the exception over, so the destructor does not report it again.
        error = std::exchange(m_error, nullptr);
    }
    if (error)
        std::rethrow_exception(error);
}

void CWorkerThreads::ReportLater(const std::exception_ptr& error) noexcept
{
    try
    {
        try
        {
            std::rethrow_exception(error);
        }
        catch (const std::exception& e)
        {
            LogErrorFormatted(63 /* ErrorFreeText */,
                              "A worker thread's exception came after another one's: %s", e.what());
        }
        catch (...)
        {
            LogErrorFormatted(
                63 /* ErrorFreeText */,
                "A worker thread's exception came after another one's: not a standard exception");
        }
    }
    catch (...)
    {
        // The report itself failed.
        ReportAssertion("A worker thread's exception came after another one's", __FILE__, __LINE__);
    }
}

// An exception leaving a thread's function would end the process, so everything is caught here.
void CWorkerThreads::Run(unsigned index) noexcept
{
    try
    {
        m_body(index);
    }
    catch (...)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_error)
        {
            m_error = std::current_exception();
            return;
        }
        guard.unlock();
        // Join rethrows the first one only: a later one is reported here, with what it says.
        ReportLater(std::current_exception());
    }
}
} // namespace Library::Thread
