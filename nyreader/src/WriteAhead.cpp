// The workers that take a walk's write faults of the current-data elements ahead of it.

#include "WriteAhead.h"

#include "jddata/CurrentData.h"
#include "runtime/Log.h"

#include <cstdint>
#include <utility>

namespace nyreader
{
namespace
{
// Securities a worker touches between two looks at the stop flag, under one hold of the element lock.
constexpr std::size_t Batch = 64;
} // namespace

// Only the pointers to the lists are copied, so the lists must outlive the workers, while the
// shared pointer keeps the store alive.
ElementWriteAhead::ElementWriteAhead(std::shared_ptr<TCurrentData> store,
                                     const std::vector<const std::vector<sSecurityDesc>*>& lists,
                                     unsigned workers)
    : m_store(std::move(store)), m_lists(lists)
{
    std::size_t total = 0;
    for (const std::vector<sSecurityDesc>* list : m_lists)
        total += list->size();
    if (workers == 0 || total == 0)
        return;
    try
    {
        // Neighbouring shares meet without gap or overlap: 10 securities over 3 workers give [0,
        // 3), [3, 6) and [6, 10). With fewer securities than workers some shares are empty.
        for (unsigned w = 0; w < workers; ++w)
            m_threads.emplace_back(&ElementWriteAhead::Run, this, total * w / workers,
                                   total * (w + 1) / workers);
    }
    catch (...)
    {
        // The destructor does not run for a constructor that throws, and destroying a joinable
        // thread ends the process, so the started workers are joined here.
        m_stop.store(true);
        Join();
        throw;
    }
}

ElementWriteAhead::~ElementWriteAhead()
{
    m_stop.store(true);
    Join();
    std::lock_guard lock(m_faultLock);
    if (m_fault)
        Report(m_fault);
}

void ElementWriteAhead::Finish()
{
    // What is left of the shares is dropped, whereas Wait lets the workers complete them.
    m_stop.store(true);
    Join();
    RaiseFault();
}

void ElementWriteAhead::Wait()
{
    Join();
    RaiseFault();
}

void ElementWriteAhead::RaiseFault()
{
    std::lock_guard lock(m_faultLock);
    // The exchange empties the stored fault, so it is raised once and the destructor does not log
    // it again.
    if (m_fault)
        std::rethrow_exception(std::exchange(m_fault, nullptr));
}

void ElementWriteAhead::Join() noexcept
{
    // The joinable test makes a repeated call harmless, as when the destructor follows Finish.
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

void ElementWriteAhead::Run(std::size_t first, std::size_t last)
{
    try
    {
        uint32_t ids[Batch];
        std::size_t count = 0;
        uintptr_t lastPage = 0;
        std::size_t at = 0;
        for (const std::vector<sSecurityDesc>* list : m_lists)
        {
            if (at + list->size() <= first)
            {
                at += list->size();
                continue;
            }
            // With lists of 5 and 8 and the share [6, 13), the first list is skipped and the
            // second starts at index 6 - 5 = 1.
            for (std::size_t i = first > at ? first - at : 0; i < list->size() && at + i < last; ++i)
            {
                ids[count++] = (*list)[i].sec_id;
                if (count < Batch)
                    continue;
                // Relaxed order is enough, since the flag publishes no other data. A batch dropped
                // here is not counted as visited.
                if (m_stop.load(std::memory_order_relaxed))
                    return;
                m_store->TouchForWrite(ids, count, lastPage);
                m_visited += count;
                count = 0;
            }
            at += list->size();
            if (at >= last)
                break;
        }
        // The remainder below a full batch: 150 securities make two batches of 64 and leave 22.
        if (count != 0 && !m_stop.load(std::memory_order_relaxed))
        {
            m_store->TouchForWrite(ids, count, lastPage);
            m_visited += count;
        }
    }
    catch (...)
    {
        // An exception leaving a thread's function would end the process, so it is stored for the
        // owner. The other workers go on.
        std::unique_lock lock(m_faultLock);
        if (!m_fault)
        {
            m_fault = std::current_exception();
            return;
        }
        lock.unlock();
        // Only the first fault reaches the walk: a later one is logged here.
        Report(std::current_exception());
    }
}

void ElementWriteAhead::Report(const std::exception_ptr& fault) noexcept
{
    try
    {
        std::rethrow_exception(fault);
    }
    catch (const std::exception& e)
    {
        error("Current-data write-ahead: %s", e.what());
    }
    catch (...)
    {
        error("Current-data write-ahead: unknown exception");
    }
}

} // namespace nyreader
