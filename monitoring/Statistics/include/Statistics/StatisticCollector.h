#pragma once
// The collector of statistic elements: transactions and orders in progress, the elements finished since
// the last snapshot and four counters; the snapshot that an interval tick takes out of it; and the one
// aggregation rule of the six duration measures.

#include "Statistics/StatElements.h"

#include "foundation/Thread/Mutex.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>

namespace TS::Statistic
{
using FinishedList = std::list<std::shared_ptr<CStatElem>>;

// One interval's finished elements and counters.
class CStatSnapshot
{
public:
    FinishedList& GetFinished() { return m_finished; }
    const FinishedList& GetFinished() const { return m_finished; }
    uint32_t GetReplied() const { return m_replied; }
    void SetReplied(uint32_t value) { m_replied = value; }
    uint32_t GetCompletedOrders() const { return m_completedOrders; }
    void SetCompletedOrders(uint32_t value) { m_completedOrders = value; }
    uint32_t GetNewOrderSuccesses() const { return m_newOrderSuccesses; }
    void SetNewOrderSuccesses(uint32_t value) { m_newOrderSuccesses = value; }
    uint32_t GetKillOrderSuccesses() const { return m_killOrderSuccesses; }
    void SetKillOrderSuccesses(uint32_t value) { m_killOrderSuccesses = value; }
    // Something finished or a reply went back.
    bool HasData() const { return !m_finished.empty() || m_replied != 0; }

private:
    FinishedList m_finished;
    uint32_t m_replied = 0;
    uint32_t m_completedOrders = 0;
    uint32_t m_newOrderSuccesses = 0;
    uint32_t m_killOrderSuccesses = 0;
};

// Find, add and complete expect the caller to hold the collector's lock.
class CStatisticCollector : public Library::Thread::Mutex
{
public:
    // `start`: steady-clock nanoseconds of the collector's creation, the zero of every stamp.
    explicit CStatisticCollector(int64_t start) : m_start(start) {}

    // Time from start to `timePoint` (steady nanoseconds, > 0), truncated to microseconds for unit 0,
    // milliseconds for unit 1 and seconds for any other unit. Takes no lock.
    int64_t Elapsed(uint32_t unit, int64_t timePoint) const;
    int64_t GetStart() const { return m_start; }

    CTransStatElem* FindTrans(uint32_t number);
    COrderStatElem* FindOrder(uint64_t key);
    // Inserts the element under its number (key) unless that is present; a present one stays unchanged.
    void AddTrans(std::unique_ptr<CTransStatElem> element);
    void AddOrder(std::unique_ptr<COrderStatElem> element);
    // The transaction's reply went back: counts it, and a successful one moves to the finished list; the
    // element leaves the map in any case.
    void CompleteTrans(uint32_t number, bool success);
    // The order went out: it moves to the finished list and is counted.
    void CompleteOrder(uint64_t key);

    // Drops transactions and orders in progress whose newest stamp is older than `limit` microseconds
    // at `now`; answers how many went. Takes the lock.
    std::size_t DropStale(int64_t now, int64_t limit);
    // Moves the finished list and the counters into the snapshot and resets them. Takes the lock.
    void TakeSnapshot(CStatSnapshot& snapshot);

    // Elements in progress (takes the lock).
    std::size_t GetOpenCount();

private:
    std::map<uint32_t, std::unique_ptr<CTransStatElem>> m_transactions;
    std::map<uint64_t, std::unique_ptr<COrderStatElem>> m_orders;
    FinishedList m_finished;
    int64_t m_start;
    uint32_t m_replied = 0;
    uint32_t m_newOrderSuccesses = 0;
    uint32_t m_killOrderSuccesses = 0;
    uint32_t m_completedOrders = 0;
};

// Minimum, maximum and average of a measure over the elements that meet its predicate.
struct CAggregate
{
    bool any = false;
    int64_t minimum = 0;
    int64_t maximum = 0;
    int64_t average = 0;
    bool operator==(const CAggregate&) const = default;
};

using ElemPredicate = std::function<bool(const CStatElem&)>;
using ElemValue = std::function<int64_t(const CStatElem&)>;

// Walks the list once: a value of 0 or more is summed and may become the maximum; the minimum treats 0 as
// "none yet" (a later positive value replaces a 0, a 0 replaces a non-zero minimum); every matching
// element is counted, whatever its sign. The average truncates toward zero.
CAggregate Aggregate(const FinishedList& list, const ElemPredicate& predicate, const ElemValue& value);

// The six measures of an interval, in alert order: new-order transactions out to reply in and in to
// reply out, orders out to order in and in to order out, kill-order transactions out to reply in and in
// to reply out.
struct CMeasures
{
    CAggregate values[6];
};
CMeasures MeasureAll(const FinishedList& list);
} // namespace TS::Statistic
