#pragma once
// Threads of one owner that run the same body, each with its own index: the owner starts them, tells
// the bodies to end by its own means, and joins them; an exception that escapes a body is carried to the
// owner.

#include "foundation/Thread/Nocopy.h"

#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Library::Thread
{
class CWorkerThreads : private CNocopy
{
public:
    CWorkerThreads() = default;
    // Joins the threads still running (the owner has told their bodies to end); an escaped exception
    // that Join never rethrew is reported with ReportAssertion.
    ~CWorkerThreads() override;

    // Starts `count` threads running body(0) to body(count - 1); answers how many started. A thread the
    // system refuses ends the starting (reported as an error); the ones started run on. Call once.
    unsigned Start(unsigned count, std::function<void(unsigned)> body);
    // Waits for every body to return, then rethrows the first exception that escaped one (a later one is
    // reported with ReportAssertion when it escapes).
    void Join();

private:
    // Runs the body of the index, keeping what escapes it.
    void Run(unsigned index) noexcept;
    // Logs an exception that escaped a body after another one had (Join rethrows only the first).
    static void ReportLater(const std::exception_ptr& error) noexcept;

    std::function<void(unsigned)> m_body;
    std::vector<std::thread> m_threads;
    std::mutex m_lock; // guards m_error
    std::exception_ptr m_error;
};
} // namespace Library::Thread
