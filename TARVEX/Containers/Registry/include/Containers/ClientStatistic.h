#pragma once
// The transaction statistics module as the kernel sees it: two setting queries, Start, and six event
// reports. The module's setting cells (send period, the event expiry of twice that period, and the two
// switches) live here so that the registry can read and store them on a settings change; every store is
// an atomic exchange, so the module's threads and the settings observer never need a common lock.

#include <atomic>
#include <cstdint>

namespace TS
{
class IClientStatistic
{
public:
    virtual ~IClientStatistic() = default;

    // EnableTransTiming is 1.
    virtual bool IsTransTimingEnabled() const = 0;
    // PrintTransDetail is 1.
    virtual bool IsPrintTransDetail() const = 0;
    // Reads the settings, logs them and starts the poller; whether it started.
    virtual bool Start() = 0;
    // A transaction of the given type came in under the gateway's running number.
    virtual void OnTransIn(uint16_t transactionType, uint32_t transactionNumber) = 0;
    // The transaction went on.
    virtual void OnTransOut(uint32_t transactionNumber) = 0;
    // A reply came in; the time point is monotonic nanoseconds (0: now).
    virtual void OnReplyIn(uint32_t transactionNumber, uint64_t orderKey, int64_t timePoint) = 0;
    // The reply to the transaction went back.
    virtual void OnReplyOut(uint32_t transactionNumber, bool success) = 0;
    // An order came in; the time point is monotonic nanoseconds (0: now).
    virtual void OnOrderIn(uint64_t orderKey, int64_t timePoint) = 0;
    // An order record went out.
    virtual void OnOrderOut(uint64_t orderKey) = 0;
    // A transaction portal announced a transaction description with this id and these flags; the module
    // decides which types it tracks. Nothing by default.
    virtual void RegisterTransaction(uint16_t /*transactionType*/, uint32_t /*transactionFlags*/) {}

    // Setting cells ------------------------------------------------------------------------------------

    // The send period in seconds; 0 means no statistics.
    uint32_t GetSendTimeOut() const { return m_sendTimeOut.load(std::memory_order_acquire); }
    // The age in seconds after which an unapplicable event is dropped (twice the send period).
    uint32_t GetEventExpiry() const { return m_eventExpiry.load(std::memory_order_acquire); }
    // Stores the period and, beside it, twice the period.
    void StoreSendTimeOut(uint32_t seconds)
    {
        m_sendTimeOut.exchange(seconds, std::memory_order_acq_rel);
        m_eventExpiry.exchange(seconds * 2, std::memory_order_acq_rel);
    }
    void StoreTransTiming(bool on) { m_transTiming.exchange(on ? 1 : 0, std::memory_order_acq_rel); }
    void StorePrintTransDetail(bool on)
    {
        m_printTransDetail.exchange(on ? 1 : 0, std::memory_order_acq_rel);
    }

protected:
    // The switches as stored, for the module's answers to the two queries.
    bool TransTimingCell() const { return m_transTiming.load(std::memory_order_acquire) == 1; }
    bool PrintTransDetailCell() const { return m_printTransDetail.load(std::memory_order_acquire) == 1; }

private:
    std::atomic<uint32_t> m_sendTimeOut{0};
    std::atomic<uint32_t> m_eventExpiry{0};
    std::atomic<uint32_t> m_transTiming{0};
    std::atomic<uint32_t> m_printTransDetail{0};
};
} // namespace TS
