/*
 * Keeps the account of a stream of decoded records and decides when the simulator drops the
 * connection. OnRecord does the counting and wakes waiting threads; the query methods take the
 * same mutex and return copies, so they can run on other threads meanwhile. Once a drop is decided
 * the account is frozen.
 */
#include "tsim/DataLedger.h"

#include "zel/Catalog.h"

#include <algorithm>
#include <cstring>

namespace tsim
{
DataLedger::DataLedger(Options options) : m_options(std::move(options)), m_connectedAt(Clock::now()) {}

void DataLedger::SetDropAction(std::function<void()> drop)
{
    std::lock_guard lock(m_mutex);
    m_drop = std::move(drop);
}

// Reads m_state, so the caller holds m_mutex. The record limit stays due on later records if the
// budget refused the drop; the id point is due at one count only, and an occurrence of 0 counts as
// 1.
bool DataLedger::DropDue(uint16_t id, size_t countOfId) const
{
    const DropPoint& d = m_options.drop;
    return (d.afterRecords > 0 && m_state.records >= d.afterRecords) ||
           (d.afterId != 0 && id == d.afterId && countOfId == std::max<size_t>(d.occurrence, 1));
}

void DataLedger::OnRecord(uint16_t id, const void* image, size_t size)
{
    // Both trackers advance outside the lock and depend on order, so OnRecord must not run on two
    // threads at once.
    std::string fault = m_order.Next(id);
    std::string key = m_keys.Next(id, image, size);
    const auto* bytes = static_cast<const uint8_t*>(image);
    std::function<void()> drop;
    {
        std::lock_guard lock(m_mutex);
        if (m_state.dropped)
            return; // what was still in flight after the drop is not the client's stream any more
        State& s = m_state;
        ++s.records;
        s.stream = m_order.Kind();
        s.toLastRecord = Clock::now() - m_connectedAt;
        auto count =
            std::find_if(s.counts.begin(), s.counts.end(), [id](const auto& c) { return c.first == id; });
        if (count == s.counts.end())
            count = s.counts.insert(s.counts.end(), {id, 0});
        ++count->second;
        if (!fault.empty())
            s.faults.push_back(std::move(fault));
        if (id == N_ZELF_EALL_MAGIC && !s.toEndOfInitial)
            s.toEndOfInitial = s.toLastRecord;
        // The first image long enough for the whole struct wins; a shorter one would be read past
        // its end.
        if (id == N_ZELF_MARKET_EX && !s.market && bytes != nullptr && size >= sizeof(ZELF_MARKET_EX))
        {
            ZELF_MARKET_EX market;
            std::memcpy(&market, bytes, sizeof market);
            s.market = true;
            s.marketId = market.id;
            s.tradeSessionDate = market.trade_session_date;
        }
        // Counted before the next line moves the key away.
        ++m_keyCounts[id][key];
        m_last[id][std::move(key)].assign(bytes, bytes != nullptr ? bytes + size : bytes);
        if (DropDue(id, count->second))
        {
            // Ledgers can share one budget. With 1 left and two ledgers due together, one swaps it
            // to 0 and keeps left at 1; the other's exchange fails, reloads left as 0 and does not
            // drop. Without a budget the ledger drops on its own account.
            std::shared_ptr<std::atomic<int>> budget = m_options.drop.budget;
            int left = budget ? budget->load() : 1;
            while (left > 0 && budget && !budget->compare_exchange_weak(left, left - 1))
            {
            }
            if (left > 0)
            {
                s.dropped = true;
                drop = m_drop;
            }
        }
        m_changed.notify_all();
    }
    // Called after the lock is released, so the action may use the ledger without deadlock.
    if (drop)
        drop();
}

DataLedger::State DataLedger::Snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

// The predicate runs with m_mutex held, so it must look only at the state it is given and not call
// the ledger's own methods.
bool DataLedger::WaitUntil(const std::function<bool(const State&)>& predicate,
                           std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return predicate(m_state); });
}

size_t DataLedger::Count(uint16_t id) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [message, n] : m_state.counts)
        if (message == id)
            return n;
    return 0;
}

size_t DataLedger::Count(const std::string& messageName) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [message, n] : m_state.counts)
        if (data::MessageName(message) == messageName)
            return n;
    return 0;
}

size_t DataLedger::Count(uint16_t id, const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    const auto message = m_keyCounts.find(id);
    if (message == m_keyCounts.end())
        return 0;
    const auto found = message->second.find(key);
    return found == message->second.end() ? 0 : found->second;
}

// An empty vector means the last record came without an image; nullopt means no such record was
// counted.
std::optional<std::vector<uint8_t>> DataLedger::Last(uint16_t id, const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    const auto message = m_last.find(id);
    if (message == m_last.end())
        return std::nullopt;
    const auto record = message->second.find(key);
    if (record == message->second.end())
        return std::nullopt;
    return record->second;
}

std::vector<std::string> DataLedger::Keys(uint16_t id) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> keys;
    const auto message = m_last.find(id);
    if (message != m_last.end())
        for (const auto& entry : message->second)
            keys.push_back(entry.first);
    return keys;
}
} // namespace tsim
