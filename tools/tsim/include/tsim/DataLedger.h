#pragma once
// The data ledger of one simulated server connection: every record the client sent, as the protocol
// peer decoded it, checked against the order the gateway must keep (StreamOrder), counted per message,
// and kept as the last record per message and key (DataKeys). It can drop the connection at a chosen
// point, for tests of reconnects. Fed on the session's thread; read from any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tsim/StreamOrder.h"

namespace tsim
{
// Where a connection is dropped: after its first `afterRecords` records, or right after the
// `occurrence`-th record of message `afterId`, whichever comes first.
struct DropPoint
{
    size_t afterRecords = 0; // 0: not by count
    uint16_t afterId = 0;    // 0: not by message
    size_t occurrence = 1;
    // Connections that may still be dropped, shared by every session of a server; null: each of them.
    std::shared_ptr<std::atomic<int>> budget;
};

class DataLedger
{
public:
    using Clock = std::chrono::steady_clock;

    struct Options
    {
        DropPoint drop;
    };

    struct State
    {
        StreamKind stream = StreamKind::UNKNOWN;
        size_t records = 0;                              // records taken (none after a drop)
        std::vector<std::pair<uint16_t, size_t>> counts; // per message id, in the order of first arrival
        std::vector<std::string> faults;                 // deviations from the order, in order
        bool market = false;                             // the market descriptor arrived
        int32_t marketId = 0;
        int32_t tradeSessionDate = 0;
        std::optional<Clock::duration> toEndOfInitial; // from connect to the end of the initial data
        Clock::duration toLastRecord{};                // from connect to the last record taken
        bool dropped = false;                          // the ledger dropped the connection
    };

    explicit DataLedger(Options options);

    // Called with what closes the connection; the ledger calls it once, at the drop point.
    void SetDropAction(std::function<void()> drop);
    // One decoded record of the client (id and native image).
    void OnRecord(uint16_t id, const void* image, size_t size);

    State Snapshot() const;
    // Waits until the predicate holds for the state; false after the time-out.
    bool WaitUntil(const std::function<bool(const State&)>& predicate,
                   std::chrono::milliseconds timeout) const;
    // Records of a message, by id or by the catalogue's name.
    size_t Count(uint16_t id) const;
    size_t Count(const std::string& messageName) const;
    // Records of a message that arrived under a key (DataKeys).
    size_t Count(uint16_t id, const std::string& key) const;
    // The last record of a message under a key (DataKeys: e.g. "TQBR|SBER"); none when none arrived.
    std::optional<std::vector<uint8_t>> Last(uint16_t id, const std::string& key) const;
    // The keys of a message's records, sorted.
    std::vector<std::string> Keys(uint16_t id) const;
    // When the session was connected (the ledger's creation).
    Clock::time_point ConnectedAt() const { return m_connectedAt; }

private:
    bool DropDue(uint16_t id, size_t countOfId) const;

    Options m_options;
    Clock::time_point m_connectedAt;
    std::function<void()> m_drop;
    StreamOrder m_order;     // the session's thread only
    data::KeyTracker m_keys; // the session's thread only
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    State m_state;
    std::map<uint16_t, std::map<std::string, std::vector<uint8_t>>> m_last;
    std::map<uint16_t, std::map<std::string, size_t>> m_keyCounts;
};
} // namespace tsim
