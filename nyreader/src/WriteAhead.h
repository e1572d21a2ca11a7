#pragma once

// The write faults of a walk's current-data elements taken on threads of their own: while the walk's
// callbacks lock the elements one after the other (a lock writes the element's spin word, and the first
// write to a page the system cleaned since costs a fault), the workers touch the same elements' pages
// for writing ahead of them, each over its share of the securities. Owned by the walk: stopped and
// joined when it ends, on every path.

#include "ClassRecords.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TCurrentData;

namespace nyreader
{

class ElementWriteAhead
{
public:
    // Starts `workers` threads over the securities' elements of the store (none for 0 workers or no
    // securities); raises when a thread cannot be made, with those already made stopped and joined.
    ElementWriteAhead(std::shared_ptr<TCurrentData> store,
                      const std::vector<const std::vector<sSecurityDesc>*>& lists, unsigned workers);
    // Stops and joins the workers; a fault one of them met and Finish did not raise is reported on the
    // error log.
    ~ElementWriteAhead();
    ElementWriteAhead(const ElementWriteAhead&) = delete;
    ElementWriteAhead& operator=(const ElementWriteAhead&) = delete;

    // Stops and joins the workers, then raises the first fault one of them met.
    void Finish();
    // Joins the workers once they went over their shares, then raises as Finish.
    void Wait();
    // The securities the workers went over.
    std::size_t Visited() const { return m_visited.load(); }

private:
    // One worker: securities [first, last) of the lists taken end to end.
    void Run(std::size_t first, std::size_t last);
    void Join() noexcept;
    void RaiseFault();
    // Logs a fault of a worker that no caller takes.
    static void Report(const std::exception_ptr& fault) noexcept;

    std::shared_ptr<TCurrentData> m_store;
    std::vector<const std::vector<sSecurityDesc>*> m_lists;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_visited{0};
    std::mutex m_faultLock;
    std::exception_ptr m_fault;
    std::vector<std::thread> m_threads;
};

} // namespace nyreader
