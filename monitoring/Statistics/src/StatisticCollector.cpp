/*
 * Keeps the transactions and orders in progress and turns finished ones into counts and durations.
 * Events add, stamp and complete elements; completed ones move to m_finished, which TakeSnapshot
 * hands over with the counts, and MeasureAll works on such a list. The Find, Add and Complete
 * methods take no lock and need the caller to hold the collector's, while DropStale, TakeSnapshot
 * and GetOpenCount take it themselves.
 */
#include "Statistics/StatisticCollector.h"

#include "Statistics/Statistic.h"

namespace TS::Statistic
{
// Unit 0 gives microseconds, 1 milliseconds and any other whole seconds, with the rest cut off:
// 2500000 ns after the start gives 2500, 2 or 0.
int64_t CStatisticCollector::Elapsed(uint32_t unit, int64_t timePoint) const
{
    const int64_t nanoseconds = timePoint - m_start;
    switch (unit)
    {
    case 0:
        return nanoseconds / 1000;
    case 1:
        return nanoseconds / 1000000;
    default:
        return nanoseconds / 1000000000;
    }
}

// The map keeps ownership, so the pointer is valid only until the element is completed or dropped.
CTransStatElem* CStatisticCollector::FindTrans(uint32_t number)
{
    const auto found = m_transactions.find(number);
    return found != m_transactions.end() ? found->second.get() : nullptr;
}

COrderStatElem* CStatisticCollector::FindOrder(uint64_t key)
{
    const auto found = m_orders.find(key);
    return found != m_orders.end() ? found->second.get() : nullptr;
}

// A number already in progress keeps its element, and the new one is freed on return.
void CStatisticCollector::AddTrans(std::unique_ptr<CTransStatElem> element)
{
    if (element)
        m_transactions.try_emplace(element->GetTransNumber(), std::move(element));
}

void CStatisticCollector::AddOrder(std::unique_ptr<COrderStatElem> element)
{
    if (element)
        m_orders.try_emplace(element->GetOrderKey(), std::move(element));
}

void CStatisticCollector::CompleteTrans(uint32_t number, bool success)
{
    const auto found = m_transactions.find(number);
    if (found == m_transactions.end())
        return;
    ++m_replied;
    // A failed reply counts as replied but is not measured: its element is freed by the erase
    // below.
    if (success)
    {
        // Read before the element is moved out. TF_NEW_ORDER wins if both flags are set.
        const uint32_t flags = found->second->GetTransFlags();
        if ((flags & TF_NEW_ORDER) != 0)
            ++m_newOrderSuccesses;
        else if ((flags & TF_KILL_ORDER) != 0)
            ++m_killOrderSuccesses;
        m_finished.push_back(std::shared_ptr<CStatElem>(std::move(found->second)));
    }
    m_transactions.erase(found);
}

void CStatisticCollector::CompleteOrder(uint64_t key)
{
    const auto found = m_orders.find(key);
    if (found == m_orders.end())
        return;
    m_finished.push_back(std::shared_ptr<CStatElem>(std::move(found->second)));
    m_orders.erase(found);
    ++m_completedOrders;
}

namespace
{
// An age equal to the limit is kept, and a newer stamp renews the element.
template <typename Map> std::size_t DropOlder(Map& map, int64_t now, int64_t limit)
{
    return std::erase_if(map, [&](const auto& entry) { return now - entry.second->LastStamp() > limit; });
}
} // namespace

std::size_t CStatisticCollector::DropStale(int64_t now, int64_t limit)
{
    const Library::Thread::Lock guard(*this);
    return DropOlder(m_transactions, now, limit) + DropOlder(m_orders, now, limit);
}

void CStatisticCollector::TakeSnapshot(CStatSnapshot& snapshot)
{
    const Library::Thread::Lock guard(*this);
    // The splice moves list nodes without copying. Under one lock the list and the counts belong
    // to the same interval; elements in progress stay for a later one.
    snapshot.GetFinished().splice(snapshot.GetFinished().end(), m_finished);
    snapshot.SetReplied(m_replied);
    snapshot.SetCompletedOrders(m_completedOrders);
    snapshot.SetNewOrderSuccesses(m_newOrderSuccesses);
    snapshot.SetKillOrderSuccesses(m_killOrderSuccesses);
    m_replied = m_completedOrders = m_newOrderSuccesses = m_killOrderSuccesses = 0;
}

std::size_t CStatisticCollector::GetOpenCount()
{
    const Library::Thread::Lock guard(*this);
    return m_transactions.size() + m_orders.size();
}

// Skips null elements and those the predicate refuses. Values 300, 100 and 250 give maximum 300,
// minimum 100 and average 650 / 3 = 216, cut to an integer.
CAggregate Aggregate(const FinishedList& list, const ElemPredicate& predicate, const ElemValue& value)
{
    CAggregate result;
    int64_t count = 0;
    int64_t sum = 0;
    for (const std::shared_ptr<CStatElem>& element : list)
    {
        if (!element || !predicate(*element))
            continue;
        const int64_t v = value(*element);
        if (v >= 0)
        {
            sum += v;
            if (v > result.maximum)
                result.maximum = v;
            // 0 stands for "no minimum yet".
            if ((result.minimum == 0 && v > 0) || (result.minimum != 0 && v < result.minimum))
                result.minimum = v;
        }
        ++count;
    }
    result.any = count != 0;
    result.average = count != 0 ? sum / count : 0;
    return result;
}

// The Has checks serve as predicates, since a missing duration reads as 0 and would pull the
// average down. Slots 0 and 1 are for TF_NEW_ORDER, 2 and 3 for the order stamps, 4 and 5 for
// TF_KILL_ORDER.
CMeasures MeasureAll(const FinishedList& list)
{
    auto transOutToReplyIn = [&](uint32_t mask)
    {
        return Aggregate(
            list, [mask](const CStatElem& e) { return e.HasTransOutToReplyIn(mask); },
            [mask](const CStatElem& e) { return e.TransOutToReplyIn(mask); });
    };
    auto transInToReplyOut = [&](uint32_t mask)
    {
        return Aggregate(
            list, [mask](const CStatElem& e) { return e.HasTransInToReplyOut(mask); },
            [mask](const CStatElem& e) { return e.TransInToReplyOut(mask); });
    };
    CMeasures measures;
    measures.values[0] = transOutToReplyIn(TF_NEW_ORDER);
    measures.values[1] = transInToReplyOut(TF_NEW_ORDER);
    measures.values[2] = Aggregate(
        list, [](const CStatElem& e) { return e.HasTransOutToOrderIn(); },
        [](const CStatElem& e) { return e.TransOutToOrderIn(); });
    measures.values[3] = Aggregate(
        list, [](const CStatElem& e) { return e.HasTransInToOrderOut(); },
        [](const CStatElem& e) { return e.TransInToOrderOut(); });
    measures.values[4] = transOutToReplyIn(TF_KILL_ORDER);
    measures.values[5] = transInToReplyOut(TF_KILL_ORDER);
    return measures;
}
} // namespace TS::Statistic
