/*
 * Checks single events and waits over several events through their integer results: 1 for
 * signalled, 0 for a time-out, -1 for failure. A WaitAny success is instead the 1-based position
 * in the list given to the waiter. Limits are in milliseconds and 0 means no limit, so the many
 * waits of 1 merely probe the state. Where a wait is unlimited, a helper thread sets the event and
 * is joined before the events it refers to go out of scope.
 */
#include "foundation/Thread/Event.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace Library::Thread;

namespace
{
TEST(Event, InitialStates)
{
    const struct
    {
        bool twoArgs;
        bool autoReset;
        // True means the event starts unsignalled: {true, false, true} expects 0 and {true, false,
        // false} expects 1. Rows with twoArgs false never pass it.
        bool startReset;
        int firstWait;
    } cases[] = {
        {false, false, false, 0}, // manual, not signalled (what every user passes)
        {false, true, false, 1},  // auto-reset starts signalled
        {true, false, false, 1},  {true, false, true, 0}, {true, true, false, 1}, {true, true, true, 0},
    };
    for (const auto& c : cases)
    {
        auto e = c.twoArgs ? std::make_unique<Event>(c.autoReset, c.startReset)
                           : std::make_unique<Event>(c.autoReset);
        EXPECT_EQ(e->Wait(1), c.firstWait) << c.twoArgs << c.autoReset << c.startReset;
    }
}

TEST(Event, AutoResetIsConsumedOnceAndIgnoresReset)
{
    Event e(true, true);
    e.Set();
    e.Set();
    EXPECT_EQ(e.Wait(1), 1);
    EXPECT_EQ(e.Wait(1), 0) << "two Sets release one wait";

    e.Set();
    e.Reset();
    EXPECT_EQ(e.Wait(1), 1) << "Reset has no effect on an auto-reset event";
}

TEST(Event, ManualResetStaysSignalledUntilReset)
{
    Event e(false);
    e.Set();
    EXPECT_EQ(e.Wait(1), 1);
    EXPECT_EQ(e.Wait(1), 1);
    e.Reset();
    EXPECT_EQ(e.Wait(1), 0);
}

TEST(Event, TimeOutsAndUnlimitedWait)
{
    Event e(false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(e.Wait(10), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));

    std::thread setter([&] { e.Set(); });
    // The result is 1 whether Set runs before or after this wait begins, because a manual-reset
    // event keeps its signal.
    EXPECT_EQ(e.Wait(0), 1);
    setter.join();
}

TEST(Event, ClosedEventFails)
{
    Event e(false);
    e.Close();
    EXPECT_EQ(e.Wait(1), -1);
    e.Set();
    e.Reset();
    e.Close();
    EXPECT_EQ(e.Wait(0), -1) << "no handle: fails instead of waiting for ever";
}

TEST(EventsWaiter, WaitAnyAnswersTheLowestSignalledPosition)
{
    const struct
    {
        std::vector<int> set; // 0-based events to set
        int result;
    } cases[] = {{{}, 0}, {{1}, 2}, {{1, 2}, 2}, {{0, 2}, 1}, {{2}, 3}, {{0, 1, 2}, 1}};
    for (const auto& c : cases)
    {
        Event e1(false), e2(false), e3(false);
        std::vector<Event*> events{&e1, &e2, &e3};
        for (int i : c.set)
            events[static_cast<std::size_t>(i)]->Set();
        // Results count from 1 while the set lists count from 0: with {1, 2} set, the lowest index
        // 1 is answered as 2.
        EventsWaiter waiter(events);
        EXPECT_EQ(waiter.WaitAny(1), c.result) << "case with result " << c.result;
    }
}

TEST(EventsWaiter, WaitAnyConsumesOnlyTheReportedEvent)
{
    Event a(true, true), b(true, true);
    a.Set();
    b.Set();
    EventsWaiter waiter({&a, &b});
    EXPECT_EQ(waiter.WaitAny(1), 1);
    EXPECT_EQ(waiter.WaitAny(1), 2);
    EXPECT_EQ(waiter.WaitAny(1), 0);
}

TEST(EventsWaiter, WaitAnyWithoutLimitWakesOnSet)
{
    Event a(false), b(false);
    EventsWaiter waiter({&a, &b});
    std::thread setter([&] { b.Set(); });
    EXPECT_EQ(waiter.WaitAny(0), 2);
    setter.join();
}

TEST(EventsWaiter, WaitAllNeedsEveryEventAndConsumesTogether)
{
    Event manual(false), autoA(true, true), autoB(true, true);
    EventsWaiter waiter({&manual, &autoA, &autoB});

    manual.Set();
    autoA.Set();
    // autoB is still unsignalled, so the wait times out although the other two are ready.
    EXPECT_EQ(waiter.WaitAll(5), 0);
    EXPECT_EQ(autoA.Wait(1), 1) << "a partial WaitAll consumes nothing";

    autoA.Set();
    autoB.Set();
    EXPECT_EQ(waiter.WaitAll(5), 1);
    EXPECT_EQ(autoA.Wait(1), 0);
    EXPECT_EQ(autoB.Wait(1), 0);
    EXPECT_EQ(manual.Wait(1), 1) << "manual-reset stays signalled";

    // The manual event is still signalled from the first round, so autoB is the last one needed.
    autoA.Set();
    std::thread setter([&] { autoB.Set(); });
    EXPECT_EQ(waiter.WaitAll(0), 1);
    setter.join();
}

TEST(EventsWaiter, FailsOnEmptyNullOrClosedEvents)
{
    Event ok(false);
    ok.Set();
    Event closed(false);
    closed.Close();
    // The event ok is signalled and stands first, yet one null or closed entry must fail the whole
    // wait instead of answering 1.
    const std::vector<std::vector<Event*>> lists = {{}, {&ok, nullptr}, {&ok, &closed}};
    for (const auto& list : lists)
    {
        EventsWaiter waiter(list);
        EXPECT_EQ(waiter.WaitAny(1), -1) << list.size();
        EXPECT_EQ(waiter.WaitAll(1), -1) << list.size();
    }

    // More than one wait can take.
    std::vector<std::unique_ptr<Event>> owned;
    std::vector<Event*> many;
    for (int i = 0; i < 65; ++i)
    {
        // The second argument false makes each event start signalled, so a wait that accepted the
        // list would succeed at once rather than give -1.
        owned.push_back(std::make_unique<Event>(false, false));
        many.push_back(owned.back().get());
    }
    EventsWaiter tooMany(many);
    EXPECT_EQ(tooMany.WaitAny(1), -1);
}
} // namespace
