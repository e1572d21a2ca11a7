// The event queue and its pass: the order in which events apply, what waits and what expires, and the
// bounds that keep the pending list and the open numbers from growing.

#include "Statistics/StatEvents.h"
#include "Statistics/Statistic.h"
#include "Statistics/StatisticCollector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace TS::Statistic;

// Expiry is in seconds, while the stamps and the now given to a pass are in microseconds, so the
// tests multiply by Second before comparing: 20 * 1'000'000.
constexpr uint32_t Expiry = 20; // seconds: twice a period of 10
constexpr int64_t Second = 1'000'000;
// Three times Expiry, so an event stops waiting well before an open number is forgotten.
constexpr int64_t Lifetime = 60 * Second;

class StatEvents : public ::testing::Test
{
protected:
    // Returns how many events applied; an event that keeps waiting or expires adds nothing. Time
    // comes only from now, so a test can age an event without sleeping, and the queue and
    // collector keep their state from one pass to the next.
    std::size_t Pass(int64_t now) { return queue.ApplyEvents(collector, Expiry, now, Lifetime); }
    // Taking a snapshot also resets the collector's interval, so a test takes it once, after its
    // last pass, and reads everything from that copy.
    CStatSnapshot Snapshot()
    {
        CStatSnapshot snapshot;
        collector.TakeSnapshot(snapshot);
        return snapshot;
    }

    CStatisticCollector collector{0};
    CStatEventQueue queue;
};

TEST_F(StatEvents, APassAppliesByKindThenStampWhateverTheQueueOrder)
{
    // Pushed as they are, without the queueing side's tests: reply before transaction, later stamps first.
    queue.Push(std::make_unique<CStatEventOnReplyOut>(900, 1, true));
    queue.Push(std::make_unique<CStatEventOnReplyIn>(500, 1, 77));
    queue.Push(std::make_unique<CStatEventOnTransOut>(300, 1));
    queue.Push(std::make_unique<CStatEventOnTransOut>(200, 1)); // the earlier stamp is applied first and wins
    queue.Push(std::make_unique<CStatEventOnTransIn>(100, 1, TF_NEW_ORDER));
    queue.Push(std::make_unique<CStatEventOnOrderOut>(950, 77));
    queue.Push(std::make_unique<CStatEventOnOrderIn>(700, 77));
    // A reply stamped before its transaction (a time point given by the reporter) still follows it.
    queue.Push(std::make_unique<CStatEventOnReplyOut>(60, 2, true));
    queue.Push(std::make_unique<CStatEventOnTransIn>(100, 2, TF_KILL_ORDER));
    // A null event is dropped on entry: nine real events were pushed, nine are counted by the pass
    // and none stays pending.
    queue.Push(nullptr);
    // The TransOut stamped 300 loses to the one stamped 200 but still counts as applied, which is
    // why the result is 9 and not 8.
    EXPECT_EQ(Pass(Second), 9u);
    EXPECT_EQ(queue.GetPendingCount(), 0u);

    const CStatSnapshot snapshot = Snapshot();
    EXPECT_EQ(snapshot.GetReplied(), 2u);
    EXPECT_EQ(snapshot.GetNewOrderSuccesses(), 1u);
    // Transaction 2 came in at 100 and was answered at 60. Sorting by kind before stamp lets the
    // reply find it in the same pass, with a duration of 60 - 100 = -40.
    EXPECT_EQ(snapshot.GetKillOrderSuccesses(), 1u);
    EXPECT_EQ(snapshot.GetCompletedOrders(), 1u);
    const CMeasures m = MeasureAll(snapshot.GetFinished());
    EXPECT_EQ(m.values[0].average, 300); // transaction out 200 to reply in 500
    EXPECT_EQ(m.values[1].average, 800); // in 100 to reply out 900
    EXPECT_EQ(m.values[2].average, 500); // out 200 to order in 700
    EXPECT_EQ(m.values[3].average, 850); // in 100 to order out 950
    // The negative duration is counted, not summed.
    EXPECT_EQ(m.values[5], (CAggregate{true, 0, 0, 0}));
}

// Number 9 never comes in and no order has the key 9, so none of these events can find its
// element. All are stamped 0, which makes the now of a pass equal to their age.
TEST_F(StatEvents, UnapplicableEventsOfEveryKindWaitThenExpire)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<CStatisticTransEvent> event;
    };
    // The unique_ptr makes a Case move-only, and an initializer list would have to copy its rows,
    // so they are pushed one by one.
    std::vector<Case> cases;
    cases.push_back({"TransOut", std::make_unique<CStatEventOnTransOut>(0, 9)});
    cases.push_back({"ReplyIn", std::make_unique<CStatEventOnReplyIn>(0, 9, 1)});
    cases.push_back({"ReplyOut", std::make_unique<CStatEventOnReplyOut>(0, 9, true)});
    cases.push_back({"OrderIn", std::make_unique<CStatEventOnOrderIn>(0, 9)});
    cases.push_back({"OrderOut", std::make_unique<CStatEventOnOrderOut>(0, 9)});
    // Push does not look at the key, so this event waits like the others; QueueOrderIn would have
    // refused key 0 at once.
    cases.push_back({"OrderOut of key 0", std::make_unique<CStatEventOnOrderOut>(0, 0)});
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        queue.Push(std::move(c.event));
        EXPECT_EQ(Pass(Expiry * Second), 0u); // exactly the expiry: still waiting
        EXPECT_EQ(queue.GetPendingCount(), 1u);
        // One microsecond past the limit the event is dropped. The result is still 0, because
        // expiring is not applying, and the next row starts with an empty queue.
        EXPECT_EQ(Pass(Expiry * Second + 1), 0u);
        EXPECT_EQ(queue.GetPendingCount(), 0u);
    }
}

TEST_F(StatEvents, AWaitingReplyIsAppliedOnceItsTransactionArrives)
{
    queue.Push(std::make_unique<CStatEventOnReplyOut>(50, 4, true));
    EXPECT_EQ(Pass(Second), 0u);
    queue.Push(std::make_unique<CStatEventOnTransIn>(10, 4, TF_KILL_ORDER));
    // Both the new TransIn and the reply kept from the first pass apply here. The reply is about
    // two seconds old, far from the 20 at which it would expire.
    EXPECT_EQ(Pass(2 * Second), 2u);
    const CStatSnapshot snapshot = Snapshot();
    EXPECT_EQ(snapshot.GetKillOrderSuccesses(), 1u);
    EXPECT_EQ(MeasureAll(snapshot.GetFinished()).values[5].average, 40);
}

TEST_F(StatEvents, ASecondTransInAndASecondReplyChangeNothing)
{
    queue.QueueTransIn(10, 1, TF_NEW_ORDER);
    queue.QueueReplyIn(30, 1, 0);
    queue.QueueTransIn(20, 1, TF_KILL_ORDER);
    queue.QueueReplyIn(40, 1, 0);
    queue.QueueReplyOut(100, 1, true);
    // The repeated TransIn and ReplyIn are queued and count as applied, but the element keeps its
    // first flags and stamps. The duration below is therefore 100 - 10 = 90, not 100 - 20 = 80.
    EXPECT_EQ(Pass(Second), 5u);
    const CStatSnapshot snapshot = Snapshot();
    EXPECT_EQ(snapshot.GetNewOrderSuccesses(), 1u);
    EXPECT_EQ(snapshot.GetKillOrderSuccesses(), 0u);
    EXPECT_EQ(MeasureAll(snapshot.GetFinished()).values[1].average, 90); // from the first TransIn
}

TEST_F(StatEvents, ReportsThatCanNeverApplyAreNotQueued)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each works only
        // on the queue it is given.
        void (*report)(CStatEventQueue&);
        std::size_t pending; // the tracked transaction's own events
    };
    const std::vector<Case> cases = {
        {"reply of an untracked transaction", [](CStatEventQueue& q) { q.QueueReplyOut(1, 5, true); }, 0},
        {"transaction out of an untracked one", [](CStatEventQueue& q) { q.QueueTransOut(1, 5); }, 0},
        {"reply in of an untracked one", [](CStatEventQueue& q) { q.QueueReplyIn(1, 5, 8); }, 0},
        {"order out no transaction produced", [](CStatEventQueue& q) { q.QueueOrderOut(1, 8); }, 0},
        {"order in no transaction produced", [](CStatEventQueue& q) { q.QueueOrderIn(1, 8); }, 0},
        {"order of key 0", [](CStatEventQueue& q) { q.QueueOrderIn(1, 0); }, 0},
        {"second reply of a transaction",
         [](CStatEventQueue& q)
         {
             q.QueueTransIn(1, 6, TF_NEW_ORDER);
             q.QueueReplyOut(2, 6, true);
             // Refused although no pass has run: the queue tracks open numbers itself at the time
             // of the report, and the first reply has already closed number 6.
             q.QueueReplyOut(3, 6, true);
         },
         2},
        {"order of a kill-order transaction",
         [](CStatEventQueue& q)
         {
             q.QueueTransIn(1, 7, TF_KILL_ORDER);
             // The reply names order 70, but for a kill-order transaction the key is not tracked,
             // so the order report after it is refused and two events remain.
             q.QueueReplyIn(2, 7, 70);
             q.QueueOrderOut(3, 70);
         },
         2},
        {"order of a new-order transaction is queued",
         [](CStatEventQueue& q)
         {
             q.QueueTransIn(1, 7, TF_NEW_ORDER);
             q.QueueReplyIn(2, 7, 70);
             q.QueueOrderIn(3, 70);
             q.QueueOrderOut(4, 70);
             q.QueueOrderOut(5, 70); // the second goes nowhere
         },
         4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new queue for each row, because tracking outlives the report: number 7 appears in two
        // rows with different flags.
        CStatEventQueue fresh;
        c.report(fresh);
        EXPECT_EQ(fresh.GetPendingCount(), c.pending);
    }
}

TEST_F(StatEvents, AFloodOfUntrackedRepliesAndOrdersLeavesNothingBehind)
{
    for (uint32_t number = 1; number <= 100000; ++number)
    {
        queue.QueueReplyOut(number, number, true);
        queue.QueueOrderOut(number, number);
    }
    EXPECT_EQ(queue.GetPendingCount(), 0u);
    // Tracked transactions whose reply never comes are forgotten after the lifetime.
    for (uint32_t number = 1; number <= 1000; ++number)
        queue.QueueTransIn(number, number, TF_NEW_ORDER);
    EXPECT_EQ(Pass(Second), 1000u);
    EXPECT_EQ(collector.GetOpenCount(), 1000u);
    // The queue and the collector each keep their own record of open numbers, and both have to
    // shrink.
    EXPECT_EQ(queue.GetOpenCount(), 1000u);
    // The youngest transaction is stamped 1000, so this now puts even that one a microsecond over
    // the lifetime. The pass clears the queue's numbers; the collector needs its own DropStale.
    Pass(1000 + Lifetime + 1);
    collector.DropStale(1000 + Lifetime + 1, Lifetime);
    EXPECT_EQ(queue.GetOpenCount(), 0u);
    EXPECT_EQ(collector.GetOpenCount(), 0u);
    // Their late replies are not queued any more.
    queue.QueueReplyOut(2000 + Lifetime, 1, true);
    EXPECT_EQ(queue.GetPendingCount(), 0u);
}

// An event whose Apply holds the pass until the test lets it go.
class CHeldEvent : public CStatisticTransEvent
{
public:
    CHeldEvent() : CStatisticTransEvent(EventKind::TransIn, 0) {}
    // Waiting gives up the lock, so Release can take it. The predicate also covers a Release that
    // comes before the wait, and returning true makes the pass count the event as applied.
    bool Apply(CStatisticCollector&) const override
    {
        std::unique_lock<std::mutex> guard(lock);
        inside = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
        return true;
    }
    void WaitInside() const
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return inside; });
    }
    // Notifying under the lock keeps Apply from returning, and so the pass from letting the event
    // go, before notify_all has finished.
    void Release() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }

    // Apply is const and the test holds the event by const reference, so the state shared by the
    // threads has to be mutable.
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    mutable bool inside = false;
    mutable bool released = false;
};

TEST_F(StatEvents, ReportsAreQueuedWhileAPassApplies)
{
    auto held = std::make_unique<CHeldEvent>();
    // Ownership moves to the queue on the next line, so the test keeps a reference. It may be used
    // only until Release, while the pass is held inside Apply.
    const CHeldEvent& event = *held;
    queue.Push(std::move(held));
    std::thread pass([&] { Pass(Second); });
    // Without this wait the report could be queued before the pass has taken its events, and would
    // then be applied by the same pass.
    event.WaitInside();
    // The reporting thread does not wait for the pass.
    std::promise<void> queued;
    std::thread reporter(
        [&]
        {
            queue.QueueTransIn(10, 1, TF_NEW_ORDER);
            queued.set_value();
        });
    // The wait is bounded so that a reporter blocked by the pass shows as a failed check and not
    // as a hang.
    const bool done = queued.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Release has to come before the joins, or the pass would never end. The result is checked
    // only after both joins, so that no thread is left joinable.
    event.Release();
    reporter.join();
    pass.join();
    EXPECT_TRUE(done);
    // Queued during the pass, applied by the next one.
    EXPECT_EQ(queue.GetPendingCount(), 1u);
    EXPECT_EQ(Pass(2 * Second), 1u);
}

TEST_F(StatEvents, AClosedQueueTakesNothingAndDropsWhatWaited)
{
    queue.QueueTransIn(1, 1, TF_NEW_ORDER);
    queue.Close();
    EXPECT_TRUE(queue.IsClosed());
    EXPECT_EQ(queue.GetPendingCount(), 0u);
    queue.QueueTransIn(2, 2, TF_NEW_ORDER);
    // Push is the second way in, past the tracking of the Queue methods, and a closed queue
    // refuses it as well.
    queue.Push(std::make_unique<CStatEventOnTransIn>(3, 3, TF_NEW_ORDER));
    EXPECT_EQ(queue.GetPendingCount(), 0u);
    EXPECT_EQ(Pass(Second), 0u);
    queue.Open();
    queue.QueueTransIn(4, 4, TF_NEW_ORDER);
    // Only the transaction reported after Open is there; those offered while the queue was closed
    // do not come back.
    EXPECT_EQ(queue.GetPendingCount(), 1u);
}
} // namespace
