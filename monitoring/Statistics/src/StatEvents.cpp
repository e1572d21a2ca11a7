/*
 * Carries reported stamps from the calling threads to the collector. The Queue methods append
 * events under m_lock and drop those whose number or key is not open; a trans-in opens its number.
 * ApplyEvents takes the list out, sorts it and lets the events change the collector under the
 * collector's lock; an event that finds no element waits for a later pass until it expires. The
 * open tables change at queueing time, ahead of the elements, which follow in a pass.
 */
#include "Statistics/StatEvents.h"

#include "Statistics/Statistic.h"
#include "Statistics/StatisticCollector.h"

namespace TS::Statistic
{
// Applying ------------------------------------------------------------------------------------------------

bool CStatEventOnTransIn::Apply(CStatisticCollector& collector) const
{
    auto element = std::make_unique<CTransStatElem>(m_number, m_flags);
    element->SetTransIn(GetStamp());
    const Library::Thread::Lock guard(collector);
    collector.AddTrans(std::move(element));
    // True even when AddTrans kept an older element under the same number: the event is used up
    // and must not be tried again.
    return true;
}

namespace
{
// Runs `step` on the transaction's element under the collector's lock; false where none is kept.
template <typename Step> bool WithTrans(CStatisticCollector& collector, uint32_t number, Step step)
{
    const Library::Thread::Lock guard(collector);
    CTransStatElem* element = collector.FindTrans(number);
    // False keeps the event waiting, as its element may come with a later event.
    if (element == nullptr)
        return false;
    // The step runs with the lock held, so it may call AddOrder or CompleteTrans, which take no
    // lock themselves.
    step(*element);
    return true;
}

// Runs `step` on the order's element under the collector's lock; false for the key 0 or where none is kept.
template <typename Step> bool WithOrder(CStatisticCollector& collector, uint64_t key, Step step)
{
    if (key == 0)
        return false;
    const Library::Thread::Lock guard(collector);
    COrderStatElem* element = collector.FindOrder(key);
    if (element == nullptr)
        return false;
    step(*element);
    return true;
}
} // namespace

bool CStatEventOnTransOut::Apply(CStatisticCollector& collector) const
{
    return WithTrans(collector, m_number,
                     [this](CTransStatElem& element) { element.SetTransOut(GetStamp()); });
}

bool CStatEventOnReplyIn::Apply(CStatisticCollector& collector) const
{
    return WithTrans(collector, m_number,
                     [&](CTransStatElem& element)
                     {
                         element.SetReplyIn(GetStamp());
                         // Only a new-order transaction with a nonzero key opens an order. It is
                         // done in this step because the order is built from the transaction's
                         // element, which the reply-out removes.
                         if (m_orderKey != 0 && (element.GetTransFlags() & TF_NEW_ORDER) != 0)
                             collector.AddOrder(std::make_unique<COrderStatElem>(m_orderKey, element));
                     });
}

bool CStatEventOnReplyOut::Apply(CStatisticCollector& collector) const
{
    return WithTrans(collector, m_number,
                     [&](CTransStatElem& element)
                     {
                         // The stamp goes in first: CompleteTrans moves the element to the
                         // finished list or frees it, so the reference must not be used
                         // afterwards.
                         element.SetReplyOut(GetStamp());
                         collector.CompleteTrans(m_number, m_success);
                     });
}

bool CStatEventOnOrderIn::Apply(CStatisticCollector& collector) const
{
    return WithOrder(collector, m_orderKey,
                     [this](COrderStatElem& element) { element.SetOrderIn(GetStamp()); });
}

bool CStatEventOnOrderOut::Apply(CStatisticCollector& collector) const
{
    return WithOrder(collector, m_orderKey,
                     [&](COrderStatElem& element)
                     {
                         element.SetOrderOut(GetStamp());
                         collector.CompleteOrder(m_orderKey);
                     });
}

// Queueing ------------------------------------------------------------------------------------------------

void CStatEventQueue::Append(std::unique_ptr<CStatisticTransEvent> event)
{
    m_pending.push_back(std::move(event));
}

// Takes a ready event without looking at the open tables. A null event, or one that comes while
// the queue is closed, is dropped.
void CStatEventQueue::Push(std::unique_ptr<CStatisticTransEvent> event)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (!m_closed && event)
        Append(std::move(event));
}

void CStatEventQueue::QueueTransIn(int64_t stamp, uint32_t number, uint32_t flags)
{
    auto event = std::make_unique<CStatEventOnTransIn>(stamp, number, flags);
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed)
        return;
    // A number still in progress keeps its first flags, as its element does.
    m_openTrans.try_emplace(number, OpenTrans{flags, stamp});
    Append(std::move(event));
}

// Queued only while the number is open; otherwise the event would wait in the list for an element
// until it expired.
void CStatEventQueue::QueueTransOut(int64_t stamp, uint32_t number)
{
    auto event = std::make_unique<CStatEventOnTransOut>(stamp, number);
    const std::lock_guard<std::mutex> guard(m_lock);
    if (!m_closed && m_openTrans.count(number) != 0)
        Append(std::move(event));
}

void CStatEventQueue::QueueReplyIn(int64_t stamp, uint32_t number, uint64_t orderKey)
{
    auto event = std::make_unique<CStatEventOnReplyIn>(stamp, number, orderKey);
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto open = m_openTrans.find(number);
    if (m_closed || open == m_openTrans.end())
        return;
    // The same test as in CStatEventOnReplyIn::Apply, made on the flags in m_openTrans because the
    // element may not exist until the next pass. The two must stay alike, or order events are
    // refused or wait for an order never made.
    if (orderKey != 0 && (open->second.flags & TF_NEW_ORDER) != 0)
        m_openOrders.try_emplace(orderKey, stamp);
    Append(std::move(event));
}

void CStatEventQueue::QueueReplyOut(int64_t stamp, uint32_t number, bool success)
{
    auto event = std::make_unique<CStatEventOnReplyOut>(stamp, number, success);
    const std::lock_guard<std::mutex> guard(m_lock);
    // The erase both tests and closes the number, so a second reply-out is dropped and later
    // reports need a new trans-in.
    if (m_closed || m_openTrans.erase(number) == 0)
        return;
    Append(std::move(event));
}

void CStatEventQueue::QueueOrderIn(int64_t stamp, uint64_t orderKey)
{
    if (orderKey == 0)
        return;
    auto event = std::make_unique<CStatEventOnOrderIn>(stamp, orderKey);
    const std::lock_guard<std::mutex> guard(m_lock);
    if (!m_closed && m_openOrders.count(orderKey) != 0)
        Append(std::move(event));
}

void CStatEventQueue::QueueOrderOut(int64_t stamp, uint64_t orderKey)
{
    if (orderKey == 0)
        return;
    auto event = std::make_unique<CStatEventOnOrderOut>(stamp, orderKey);
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed || m_openOrders.erase(orderKey) == 0)
        return;
    Append(std::move(event));
}

// The pass --------------------------------------------------------------------------------------------------

std::size_t CStatEventQueue::ApplyEvents(CStatisticCollector& collector, uint32_t expirySeconds, int64_t now,
                                         int64_t openLimit)
{
    // Take the pending list out, so that the reporting threads never wait for the sort or the collector.
    std::list<std::unique_ptr<CStatisticTransEvent>> pass;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        pass.swap(m_pending);
        ForgetOld(now, openLimit);
    }
    pass.sort(
        [](const std::unique_ptr<CStatisticTransEvent>& a, const std::unique_ptr<CStatisticTransEvent>& b)
        {
            // Null entries sort first. Two nulls compare as equal, which the strict ordering of
            // the sort needs.
            if (!a || !b)
                return !a && b;
            // Kind comes before stamp, so a pass is grouped by kind and runs by time inside a
            // kind.
            if (a->GetKind() != b->GetKind())
                return a->GetKind() < b->GetKind();
            return a->GetStamp() < b->GetStamp();
        });
    // Seconds to microseconds, the unit of the stamps: 20 s gives 20000000. The cast comes first
    // because 5000 s would already overflow 32 bits.
    const int64_t limit = static_cast<int64_t>(expirySeconds) * 1000000;
    std::size_t applied = 0;
    for (auto it = pass.begin(); it != pass.end();)
    {
        const std::unique_ptr<CStatisticTransEvent>& event = *it;
        if (!event)
            it = pass.erase(it);
        else if (event->Apply(collector))
        {
            ++applied;
            it = pass.erase(it);
        }
        else if (event->IsExpired(now, limit))
            it = pass.erase(it);
        else
            ++it;
    }
    // What waits goes before what was queued meanwhile; the next pass sorts again anyway.
    const std::lock_guard<std::mutex> guard(m_lock);
    // A queue closed during the pass takes nothing back, and the leftovers are freed with the
    // local list.
    if (!m_closed)
        m_pending.splice(m_pending.begin(), pass);
    return applied;
}

// Expects m_lock to be held. Age counts from the stamp that opened the entry; later events do not
// renew it. With a limit of 60000000, an entry from 1000000 stays at 61000000 and goes at
// 61000001.
void CStatEventQueue::ForgetOld(int64_t now, int64_t limit)
{
    std::erase_if(m_openTrans, [&](const auto& entry) { return now - entry.second.stamp > limit; });
    std::erase_if(m_openOrders, [&](const auto& entry) { return now - entry.second > limit; });
}

void CStatEventQueue::Open()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_closed = false;
}

void CStatEventQueue::Close()
{
    // Declared before the guard, so it is destroyed after the unlock and freeing the events does
    // not hold up other threads.
    std::list<std::unique_ptr<CStatisticTransEvent>> dropped;
    const std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
    dropped.swap(m_pending);
    m_openTrans.clear();
    m_openOrders.clear();
}

bool CStatEventQueue::IsClosed() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_closed;
}

std::size_t CStatEventQueue::GetPendingCount() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_pending.size();
}

std::size_t CStatEventQueue::GetOpenCount() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_openTrans.size() + m_openOrders.size();
}
} // namespace TS::Statistic
