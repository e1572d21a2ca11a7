// The ring of a reader walk's batches: filled and kept in walk order on the loading thread, built on
// worker threads.

#include "Loaders/DataFile/DataFileBatches.h"

#include "Kestrin/GateLog.h"
#include "platform/IdleProcessors.h"

#include <cstdlib>
#include <string>

namespace TS::Kestrin
{
unsigned DefaultDataFileWorkers()
{
    // The loading thread keeps one processor (the reader's write-ahead shares it).
    const std::size_t processors = Platform::AllowedProcessors().size();
    return static_cast<unsigned>(std::clamp<std::size_t>(processors, 2, MaxDataFileWorkers + 1) - 1);
}

unsigned DataFileBatchSlots(unsigned workers)
{
    // Four a worker: while the loading thread waits for a processor the others keep, the workers go on
    // building.
    return 4 * std::max(workers, 1u) + 2;
}

CBatchRing::CBatchRing(unsigned workers, Build build, Keep keep)
    : m_workers(workers), m_build(std::move(build)), m_keep(std::move(keep)),
      m_state(DataFileBatchSlots(workers), State::Free), m_errors(m_state.size())
{
    m_filled.reserve(m_state.size());
}

CBatchRing::~CBatchRing()
{
    Stop();
    try
    {
        m_threads.Join();
    }
    catch (const std::exception& e)
    {
        // A worker's loop ends only by the stop: what escaped it is reported, the load has its own end.
        Log::Error(Syslog::Error::ErrorFreeText,
                   std::string("A data-file worker thread ended with an exception: ") + e.what());
    }
    catch (...)
    {
        Log::Error(Syslog::Error::ErrorFreeText,
                   "A data-file worker thread ended with an exception that is not a standard one");
    }
}

void CBatchRing::Stop() noexcept
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_work.notify_all();
}

void CBatchRing::Submit()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        const unsigned slot = Filling();
        m_state[slot] = State::Filled;
        m_filled.push_back(slot);
        ++m_submitted;
    }
    if (!m_started)
    {
        m_started = true;
        // None started: the loading thread builds each batch at its keep.
        if (m_workers > 0)
            m_threads.Start(m_workers, [this](unsigned builder) { Work(builder); });
    }
    m_work.notify_one();
    // The batches already built are kept now, the later ones when the ring is full or at the end.
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            if (m_kept == m_submitted || m_state[m_kept % Slots()] != State::Built)
                break;
        }
        KeepOldest();
    }
    while (m_submitted - m_kept >= Slots())
        KeepOldest();
}

void CBatchRing::KeepAll()
{
    while (m_kept < m_submitted)
        KeepOldest();
}

void CBatchRing::KeepOldest()
{
    const auto slot = static_cast<unsigned>(m_kept % Slots());
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        while (m_state[slot] != State::Built)
        {
            if (m_state[slot] == State::Filled)
            {
                // No worker took it yet: the loading thread, which waits for it, builds it.
                m_filled.erase(std::find(m_filled.begin(), m_filled.end(), slot));
                BuildSlot(m_workers, slot, guard);
            }
            else
                m_built.wait(guard);
        }
        error = std::exchange(m_errors[slot], nullptr);
    }
    if (error)
        std::rethrow_exception(error);
    m_keep(slot);
    const std::lock_guard<std::mutex> guard(m_lock);
    m_state[slot] = State::Free;
    ++m_kept;
}

void CBatchRing::Work(unsigned builder)
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;)
    {
        m_work.wait(guard, [this] { return m_stop || !m_filled.empty(); });
        if (m_stop)
            return;
        const unsigned slot = m_filled.front();
        m_filled.erase(m_filled.begin());
        BuildSlot(builder, slot, guard);
        m_built.notify_one();
    }
}

void CBatchRing::BuildSlot(unsigned builder, unsigned slot, std::unique_lock<std::mutex>& guard)
{
    m_state[slot] = State::Building;
    guard.unlock();
    std::exception_ptr error;
    try
    {
        m_build(builder, slot);
    }
    catch (...)
    {
        // Rethrown on the loading thread at the batch's keep.
        error = std::current_exception();
    }
    guard.lock();
    m_errors[slot] = error;
    m_state[slot] = State::Built;
}
} // namespace TS::Kestrin
