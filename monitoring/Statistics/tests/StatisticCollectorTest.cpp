// The collector: elapsed units, stamps set once, how replies and orders are counted and finished, the
// snapshot, the aggregation rule and the six measures.

#include "Statistics/StatisticCollector.h"
#include "Statistics/Statistic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace TS::Statistic;

// In nanoseconds, five seconds. It is not zero, so an Elapsed that failed to subtract the start
// would give a wrong result.
constexpr int64_t Start = 5'000'000'000;

TEST(StatisticCollector, ElapsedIsTruncatedToTheUnit)
{
    const CStatisticCollector collector(Start);
    struct Case
    {
        int64_t nanoseconds;
        uint32_t unit;
        int64_t expected;
    };
    // Unit 0 gives microseconds, 1 milliseconds and 2 seconds, while 7 gives 0. Division drops the
    // rest: 1'234'567 ns is 1234, 1 or 0, and 2'999'999'999 ns is still 2 seconds.
    const std::vector<Case> cases = {
        {1'234'567, 0, 1234},  {1'234'567, 1, 1}, {1'234'567, 2, 0}, {1'234'567, 7, 0},
        {2'999'999'999, 2, 2}, {999, 0, 0},       {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collector.Elapsed(c.unit, Start + c.nanoseconds), c.expected)
            << c.nanoseconds << " ns, unit " << c.unit;
}

TEST(StatisticCollector, EveryStampIsSetOnceAndTheFirstWins)
{
    CTransStatElem transaction(7, TF_NEW_ORDER);
    transaction.SetTransIn(10);
    transaction.SetTransIn(99);
    transaction.SetTransOut(20);
    transaction.SetReplyIn(50);
    transaction.SetReplyIn(51);
    EXPECT_FALSE(transaction.IsComplete());
    transaction.SetReplyOut(70);
    // The first call wins, not the smallest value: 1 is earlier than 70 and is still ignored.
    transaction.SetReplyOut(1);
    EXPECT_TRUE(transaction.IsComplete());
    // 50 - 20, from the first ReplyIn; the TransIn to ReplyOut measure below is 70 - 10 = 60.
    EXPECT_EQ(transaction.TransOutToReplyIn(TF_NEW_ORDER), 30);
    EXPECT_EQ(transaction.TransInToReplyOut(TF_NEW_ORDER), 60);
    // The mask decides; the order measures are not a transaction's.
    EXPECT_FALSE(transaction.HasTransInToReplyOut(TF_KILL_ORDER));
    // A measure that does not apply reads as 0, which is also a possible duration, so the matching
    // Has method must be asked first.
    EXPECT_EQ(transaction.TransInToReplyOut(TF_KILL_ORDER), 0);
    EXPECT_FALSE(transaction.HasTransInToOrderOut());

    // An order carries the transaction's stamps, set flags included.
    CTransStatElem half(8, TF_NEW_ORDER);
    half.SetTransIn(100);
    // The order copies the stamps as they are now: TransIn is set and TransOut is not, which
    // decides the measures it can answer later.
    COrderStatElem order(55, half);
    order.SetOrderIn(130);
    order.SetOrderOut(160);
    EXPECT_TRUE(order.HasTransInToOrderOut());
    EXPECT_EQ(order.TransInToOrderOut(), 60);
    EXPECT_FALSE(order.HasTransOutToOrderIn()); // TransOut never set
    EXPECT_EQ(order.TransOutToOrderIn(), 0);
    // OrderIn and OrderOut are both set, but the missing TransOut keeps the order incomplete.
    EXPECT_FALSE(order.IsComplete());
    EXPECT_FALSE(order.HasTransInToReplyOut(TF_NEW_ORDER));
}

TEST(StatisticCollector, RepliesAreCountedByFlagsAndOnlySuccessesFinish)
{
    struct Case
    {
        uint32_t flags;
        bool success;
        uint32_t newOrders;
        uint32_t killOrders;
        std::size_t finished;
    };
    const std::vector<Case> cases = {
        {TF_NEW_ORDER, true, 1, 0, 1},
        {TF_KILL_ORDER, true, 0, 1, 1},
        {TF_NEW_ORDER | TF_KILL_ORDER, true, 1, 0, 1}, // a new order only
        {TF_NEW_ORDER, false, 0, 0, 0},                // replied, not measured
        {TF_KILL_ORDER, false, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("flags " + std::to_string(c.flags) + (c.success ? " success" : " failure"));
        CStatisticCollector collector(Start);
        auto element = std::make_unique<CTransStatElem>(3, c.flags);
        element->SetTransIn(1);
        collector.AddTrans(std::move(element));
        collector.CompleteTrans(3, c.success);
        // The first call took the transaction out of the collector, so this one finds nothing and
        // the reply count stays at 1.
        collector.CompleteTrans(3, c.success); // already gone: nothing more
        EXPECT_EQ(collector.FindTrans(3), nullptr);
        CStatSnapshot snapshot;
        collector.TakeSnapshot(snapshot);
        EXPECT_EQ(snapshot.GetReplied(), 1u);
        EXPECT_EQ(snapshot.GetNewOrderSuccesses(), c.newOrders);
        EXPECT_EQ(snapshot.GetKillOrderSuccesses(), c.killOrders);
        EXPECT_EQ(snapshot.GetFinished().size(), c.finished);
        // Also true for a failed reply, which leaves the finished list empty: the count of replies
        // alone is something to report.
        EXPECT_TRUE(snapshot.HasData());
    }
}

TEST(StatisticCollector, SnapshotTakesTheIntervalAndResetsTheCollector)
{
    CStatisticCollector collector(Start);
    auto first = std::make_unique<CTransStatElem>(1, TF_NEW_ORDER);
    first->SetTransIn(5);
    collector.AddTrans(std::move(first));
    auto duplicate = std::make_unique<CTransStatElem>(1, TF_KILL_ORDER);
    duplicate->SetTransIn(6);
    collector.AddTrans(std::move(duplicate)); // the first stays as it was
    ASSERT_NE(collector.FindTrans(1), nullptr);
    EXPECT_EQ(collector.FindTrans(1)->GetTransFlags(), TF_NEW_ORDER);
    EXPECT_EQ(collector.FindTrans(1)->GetTransIn().value, 5);

    // The order is built from the transaction while the collector still has it; after
    // CompleteTrans, FindTrans would return null here.
    collector.AddOrder(std::make_unique<COrderStatElem>(900, *collector.FindTrans(1)));
    collector.CompleteOrder(900);
    collector.CompleteOrder(901); // unknown: nothing
    collector.CompleteTrans(1, true);

    CStatSnapshot snapshot;
    collector.TakeSnapshot(snapshot);
    // One transaction and one order share this list, so its size is not the number of replies.
    EXPECT_EQ(snapshot.GetFinished().size(), 2u);
    EXPECT_EQ(snapshot.GetCompletedOrders(), 1u);
    EXPECT_EQ(snapshot.GetReplied(), 1u);

    CStatSnapshot next;
    // The first snapshot moved out the finished elements and the counts, so an interval without
    // new events has nothing to report.
    collector.TakeSnapshot(next);
    EXPECT_FALSE(next.HasData());
    EXPECT_EQ(next.GetCompletedOrders(), 0u);
    EXPECT_EQ(next.GetNewOrderSuccesses(), 0u);

    // Only completed orders: still something to report.
    CStatSnapshot ordersOnly;
    ordersOnly.GetFinished().push_back(std::make_shared<CStatElem>());
    EXPECT_TRUE(ordersOnly.HasData());
}

TEST(StatisticCollector, StaleElementsInProgressAreDropped)
{
    CStatisticCollector collector(Start);
    auto old = std::make_unique<CTransStatElem>(1, TF_NEW_ORDER);
    old->SetTransIn(100);
    auto recent = std::make_unique<CTransStatElem>(2, TF_NEW_ORDER);
    recent->SetTransIn(100);
    recent->SetReplyIn(900); // touched later
    collector.AddTrans(std::move(old));
    collector.AddTrans(std::move(recent));
    collector.AddOrder(std::make_unique<COrderStatElem>(5, *collector.FindTrans(1)));
    // Age runs from the latest stamp an element has. Number 1 was last touched at 100 and is 900
    // old, over the limit of 500; its order inherited that stamp. Number 2 was touched at 900 and
    // is only 100 old.
    EXPECT_EQ(collector.DropStale(1000, 500), 2u); // number 1 and its order
    EXPECT_EQ(collector.FindTrans(1), nullptr);
    EXPECT_NE(collector.FindTrans(2), nullptr);
    EXPECT_EQ(collector.GetOpenCount(), 1u);
}

// Elements that answer one value for the test measure.
struct Valued : CStatElem
{
    explicit Valued(int64_t v) : value(v) {}
    int64_t value;
};

// Runs the aggregation over plain numbers: each value is wrapped in an element, the first function
// accepts every element and the second reads the value back. The cast holds because the list
// contains only Valued entries, and the null one is skipped before either function sees it.
CAggregate Over(const std::vector<int64_t>& values)
{
    FinishedList list;
    for (int64_t v : values)
        list.push_back(std::make_shared<Valued>(v));
    list.push_back(nullptr); // empty entries are skipped
    return Aggregate(
        list, [](const CStatElem&) { return true; },
        [](const CStatElem& e) { return static_cast<const Valued&>(e).value; });
}

TEST(StatisticAggregate, ZeroMeansNoMinimumAndNegativesAreOnlyCounted)
{
    struct Case
    {
        std::vector<int64_t> values;
        CAggregate expected;
    };
    // A minimum of 0 stands for none yet, so the next value replaces it: for 5, 0, 3 it goes 5, 0,
    // 3, while 5, 0 ends at 0. A negative value raises the count but not the sum, so -3, 4
    // averages 4 / 2 = 2.
    const std::vector<Case> cases = {
        {{}, {false, 0, 0, 0}},       {{5, 0}, {true, 0, 5, 2}}, {{0, 5}, {true, 5, 5, 2}},
        {{-3, 4}, {true, 4, 4, 2}},   {{-3}, {true, 0, 0, 0}},   {{7, 3, 9}, {true, 3, 9, 6}},
        {{1, 2}, {true, 1, 2, 1}}, // the average truncates
        {{5, 0, 3}, {true, 3, 5, 2}},
    };
    for (const Case& c : cases)
    {
        std::string trace;
        for (int64_t v : c.values)
            trace += std::to_string(v) + " ";
        SCOPED_TRACE(trace);
        EXPECT_EQ(Over(c.values), c.expected);
    }
}

TEST(StatisticAggregate, SixMeasuresReadTheirOwnElements)
{
    FinishedList list;
    // Every transaction has number 1, which does no harm because a finished list is not searched
    // by number.
    auto transaction = [&](uint32_t flags, int64_t in, int64_t out, int64_t replyIn, int64_t replyOut)
    {
        auto element = std::make_shared<CTransStatElem>(1, flags);
        element->SetTransIn(in);
        element->SetTransOut(out);
        element->SetReplyIn(replyIn);
        element->SetReplyOut(replyOut);
        list.push_back(element);
    };
    transaction(TF_NEW_ORDER, 0, 10, 40, 100);                // out->in 30, in->out 100
    transaction(TF_NEW_ORDER, 0, 20, 80, 300);                // 60, 300
    transaction(TF_KILL_ORDER, 0, 5, 10, 50);                 // 5, 50
    transaction(TF_NEW_ORDER | TF_KILL_ORDER, 0, 1, 2, 1000); // both masks: 1, 1000
    CTransStatElem source(2, TF_NEW_ORDER);
    // Zero is a real stamp here: whether a stamp is set is kept apart from its value, so measures
    // starting at 0 still count.
    source.SetTransIn(0);
    source.SetTransOut(100);
    auto order = std::make_shared<COrderStatElem>(9, source);
    order->SetOrderIn(400);
    order->SetOrderOut(700);
    // The order comes from a new-order transaction but enters only the two order measures; the
    // first two averages below divide by three, not four.
    list.push_back(order);

    const CMeasures m = MeasureAll(list);
    // Averages truncate: 91 / 3 = 30, 1400 / 3 = 466, 6 / 2 = 3 and 1050 / 2 = 525. The
    // transaction with both flags adds 1 and 1000 to the new-order and the kill-order measures
    // alike, although a reply to it is counted as a new order only.
    const std::vector<CAggregate> expected = {
        {true, 1, 60, 30},      // new orders, out to reply in: 30, 60, 1
        {true, 100, 1000, 466}, // new orders, in to reply out: 100, 300, 1000
        {true, 300, 300, 300},  // order: out to order in
        {true, 700, 700, 700},  // order: in to order out
        {true, 1, 5, 3},        // kill orders, out to reply in: 5, 1
        {true, 50, 1000, 525},  // kill orders, in to reply out: 50, 1000
    };
    // The failure message counts measures from 1, as SetMeasure does, while the array starts at 0.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(m.values[i], expected[i]) << "measure " << i + 1;
}
} // namespace
