#pragma once
// Statistic events, one per kernel report, and the queue in which they wait for the poller's pass.
//
// Bounds: every event that cannot be applied is dropped once it is older than the expiry (twice
// SendTimeOut), whatever its kind; a report that can never find its element (a reply of a transaction
// whose type is not tracked, an order that no tracked transaction produced, an order key of 0) is not
// queued at all; and once the poller has ended the queue takes nothing more.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace TS::Statistic
{
class CStatisticCollector;

// Kinds in the order a pass applies them.
enum class EventKind : uint32_t
{
    TransIn = 0,
    TransOut = 1,
    ReplyIn = 2,
    ReplyOut = 3,
    OrderIn = 4,
    OrderOut = 5,
};

class CStatisticTransEvent
{
public:
    CStatisticTransEvent(EventKind kind, int64_t stamp) : m_kind(kind), m_stamp(stamp) {}
    virtual ~CStatisticTransEvent() = default;

    // Applies the event to the collector (taking its lock); false when its element is not there (yet).
    virtual bool Apply(CStatisticCollector& collector) const = 0;
    // The event is older than `limit` microseconds at `now`.
    virtual bool IsExpired(int64_t now, int64_t limit) const { return now - m_stamp > limit; }

    EventKind GetKind() const { return m_kind; }
    int64_t GetStamp() const { return m_stamp; }

private:
    EventKind m_kind;
    int64_t m_stamp;
};

class CStatEventOnTransIn : public CStatisticTransEvent
{
public:
    CStatEventOnTransIn(int64_t stamp, uint32_t number, uint32_t flags)
        : CStatisticTransEvent(EventKind::TransIn, stamp), m_number(number), m_flags(flags)
    {
    }
    // Adds the transaction's element (a number in progress keeps its element); always true.
    bool Apply(CStatisticCollector& collector) const override;

private:
    uint32_t m_number;
    uint32_t m_flags;
};

class CStatEventOnTransOut : public CStatisticTransEvent
{
public:
    CStatEventOnTransOut(int64_t stamp, uint32_t number)
        : CStatisticTransEvent(EventKind::TransOut, stamp), m_number(number)
    {
    }
    bool Apply(CStatisticCollector& collector) const override;

private:
    uint32_t m_number;
};

class CStatEventOnReplyIn : public CStatisticTransEvent
{
public:
    CStatEventOnReplyIn(int64_t stamp, uint32_t number, uint64_t orderKey)
        : CStatisticTransEvent(EventKind::ReplyIn, stamp), m_number(number), m_orderKey(orderKey)
    {
    }
    // Stamps the reply; a new-order transaction with a non-zero key also starts its order's element.
    bool Apply(CStatisticCollector& collector) const override;

private:
    uint32_t m_number;
    uint64_t m_orderKey;
};

class CStatEventOnReplyOut : public CStatisticTransEvent
{
public:
    CStatEventOnReplyOut(int64_t stamp, uint32_t number, bool success)
        : CStatisticTransEvent(EventKind::ReplyOut, stamp), m_number(number), m_success(success)
    {
    }
    // Stamps the reply and completes the transaction.
    bool Apply(CStatisticCollector& collector) const override;

private:
    uint32_t m_number;
    bool m_success;
};

class CStatEventOnOrderIn : public CStatisticTransEvent
{
public:
    CStatEventOnOrderIn(int64_t stamp, uint64_t orderKey)
        : CStatisticTransEvent(EventKind::OrderIn, stamp), m_orderKey(orderKey)
    {
    }
    bool Apply(CStatisticCollector& collector) const override;

private:
    uint64_t m_orderKey;
};

class CStatEventOnOrderOut : public CStatisticTransEvent
{
public:
    CStatEventOnOrderOut(int64_t stamp, uint64_t orderKey)
        : CStatisticTransEvent(EventKind::OrderOut, stamp), m_orderKey(orderKey)
    {
    }
    // Stamps the order and completes it.
    bool Apply(CStatisticCollector& collector) const override;

private:
    uint64_t m_orderKey;
};

// The pending events and, beside them, the transaction numbers and order keys that may still find an
// element, so that reports that never can are not queued. Queueing and the pass take the queue's lock
// only briefly: the pass sorts and applies the events it took out without holding it.
class CStatEventQueue
{
public:
    // Open: takes events from the start; closed: takes none until Open.
    explicit CStatEventQueue(bool open = true) : m_closed(!open) {}

    // The queueing side, each stamped by the caller under no lock of its own.
    // A tracked transaction came in: queued, its number opened with its flags.
    void QueueTransIn(int64_t stamp, uint32_t number, uint32_t flags);
    // Queued only for an open number.
    void QueueTransOut(int64_t stamp, uint32_t number);
    // Queued only for an open number; a non-zero key of a new-order transaction opens the order.
    void QueueReplyIn(int64_t stamp, uint32_t number, uint64_t orderKey);
    // Queued only for an open number, which it closes.
    void QueueReplyOut(int64_t stamp, uint32_t number, bool success);
    // Queued only for an open order key (never 0); OrderOut closes it.
    void QueueOrderIn(int64_t stamp, uint64_t orderKey);
    void QueueOrderOut(int64_t stamp, uint64_t orderKey);
    // Appends an event as it is (no test), for the pass's own tests.
    void Push(std::unique_ptr<CStatisticTransEvent> event);

    // The poller's pass: sorts the pending events by kind, then stamp (stable), and applies them in that
    // order; an applied event goes, one that cannot be applied goes when older than `expirySeconds` at
    // `now` (microseconds since the collector's start), the rest wait for the next pass. Open numbers and
    // keys older than `openLimit` microseconds are forgotten. Answers how many events were applied.
    std::size_t ApplyEvents(CStatisticCollector& collector, uint32_t expirySeconds, int64_t now,
                            int64_t openLimit);

    // From now on events are taken.
    void Open();
    // From now on nothing is queued, and what is pending is dropped.
    void Close();
    bool IsClosed() const;
    std::size_t GetPendingCount() const;
    std::size_t GetOpenCount() const;

private:
    struct OpenTrans
    {
        uint32_t flags;
        int64_t stamp;
    };
    void Append(std::unique_ptr<CStatisticTransEvent> event);
    void ForgetOld(int64_t now, int64_t limit);

    mutable std::mutex m_lock;
    std::list<std::unique_ptr<CStatisticTransEvent>> m_pending;
    std::unordered_map<uint32_t, OpenTrans> m_openTrans;
    std::unordered_map<uint64_t, int64_t> m_openOrders;
    bool m_closed;
};
} // namespace TS::Statistic
