/*
 * Drives threads through start, stop, join, restart and destruction, and checks the mutex, the
 * waiter for ended threads, the divided sleep, the logging frame around a body and the terminate
 * handler. Bodies and tests meet through events and atomics: a body signals that it has reached a
 * point, and the test then releases or stops it. Objects whose bodies use their own members must
 * join in the derived destructor, before those members are destroyed. TerminateWaiter shows that a
 * body has ended without joining it, which several tests need as their starting state.
 */
#include "foundation/Thread/Thread.h"
#include "Thread/Detail.h"
#include "foundation/Thread/Event.h"
#include "foundation/Thread/ExceptionHandlers.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Thread/TerminateWaiter.h"
#include "testsupport/LogCapture.h"
#include "testsupport/Sanitizers.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace Library::Thread;

namespace
{
// Body that records what it saw at its start and ends once released.
class Worker : public Thread
{
public:
    // The body blocks on release and touches the members of this class, so it is released first
    // and joined here, before they are destroyed. A test that fails half way therefore still ends
    // its thread.
    ~Worker() override
    {
        release.Set();
        Join();
    }

    void Run() override
    {
        // Everything is recorded before ran is set, so a test that has waited on ran can read this
        // round's values while the body is still blocked.
        seenId = CurrentThreadId();
        sawStop = IsStopRequested();
        ++runs;
        ran.Set();
        release.Wait();
    }

    // Manual-reset: once set it lets later bodies run straight through too, until a test calls
    // Reset.
    Event release{false};
    Event ran{true, true}; // set each time a body has recorded what it saw
    std::atomic<uint32_t> seenId{0};
    // Starts true so that reading false proves a body has stored it.
    std::atomic<bool> sawStop{true};
    std::atomic<int> runs{0};
};

TEST(Thread, StartJoinAndRestart)
{
    Worker w;
    EXPECT_TRUE(w.Join()) << "never started";
    EXPECT_FALSE(w.IsRunning());

    // A stop asked for while idle must not leak into the next run; sawStop is checked for that
    // below.
    w.RequestStop();
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(w.IsRunning());
    EXPECT_NE(w.GetId(), 0u);
    EXPECT_NE(w.GetId(), CurrentThreadId());
    ASSERT_EQ(w.ran.Wait(10000), 1);
    EXPECT_FALSE(w.sawStop) << "Start clears the stop flag before the body runs";

    // A running thread refuses a second start and keeps its stop flag.
    w.RequestStop();
    EXPECT_FALSE(w.Start());
    EXPECT_TRUE(w.IsStopRequested());

    // The body is still blocked on release, so the limited join has to give up and leave the
    // thread running.
    EXPECT_FALSE(w.Join(50));
    EXPECT_TRUE(w.IsRunning());

    w.release.Set();
    EXPECT_TRUE(w.Join());
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.seenId.load(), w.GetId());
    EXPECT_TRUE(w.Join()) << "joined: idle again";

    // The signal from the first round is still there; without this Reset the second body would not
    // wait.
    w.release.Reset();
    w.RequestStop();
    ASSERT_TRUE(w.Start());
    w.release.Set();
    EXPECT_TRUE(w.Join());
    EXPECT_EQ(w.runs.load(), 2);
    EXPECT_FALSE(w.sawStop);
}

TEST(Thread, EndedButNotJoinedMayStartAgain)
{
    Worker w;
    // Set in advance, so both bodies end without further help.
    w.release.Set();
    ASSERT_TRUE(w.Start());
    TerminateWaiter waiter;
    ASSERT_TRUE(waiter.Add(&w));
    // Answers once the body has ended but does not join it, which leaves the thread in the state
    // that the second Start has to cope with.
    ASSERT_EQ(waiter.Wait(), &w);
    EXPECT_FALSE(w.IsRunning());

    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(w.Join());
    EXPECT_EQ(w.runs.load(), 2);
}

TEST(Thread, JoinFromItsOwnBodyAnswersFalse)
{
    struct SelfJoin : Thread
    {
        // The result begins at -1, so the 0 expected below shows both that the body ran and that
        // its own Join answered false.
        void Run() override { result = Join(0) ? 1 : 0; }
        std::atomic<int> result{-1};
    } t;
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.Join());
    EXPECT_EQ(t.result.load(), 0);
}

// An owner that forgot to stop its thread: the base destructor stops and joins the body (which only
// polls the stop flag, so it ends) before the object's memory goes, and reports the owner's fault.
TEST(Thread, DestroyingARunningThreadStopsJoinsAndReportsIt)
{
    testsupport::LogCapture::Start();
    struct Unowned : Thread
    {
        void Run() override
        {
            // Only locals are used once `started` is set: the derived part is destroyed meanwhile, even
            // while Set still writes to the event.
            auto started = this->started;
            // The local copy shares ownership of the flag, so the store after the loop is valid
            // even though the members have gone by then.
            auto ended = this->ended;
            started->Set();
            while (!IsStopRequested())
                Sleep(1);
            ended->store(true);
        }
        std::shared_ptr<Event> started = std::make_shared<Event>(false);
        std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    };
    auto thread = std::make_unique<Unowned>();
    auto ended = thread->ended;
    ASSERT_TRUE(thread->Start());
    // The body has taken its local copies before it sets this event, so destruction cannot begin
    // while they are still being read from the members.
    ASSERT_EQ(thread->started->Wait(10000), 1);
    // Returns only after the base destructor has joined the body, so the flag must already be true
    // on the next line.
    thread.reset();
    EXPECT_TRUE(ended->load()) << "the body still ran after its object was destroyed";
    EXPECT_NE(testsupport::LogCapture::Text().find("Thread object destroyed while its body runs"),
              std::string::npos);
}

// A body that destroys its own object cannot be joined by it: the fault is reported and the body ends on
// its own.
TEST(Thread, DestroyedByItsOwnBodyIsReported)
{
    testsupport::LogCapture::Start();
    struct SelfDeleting : Thread
    {
        void Run() override
        {
            // Taken before the delete, since no member may be touched afterwards; the copy keeps
            // the event alive for the Set.
            auto done = this->done;
            delete this;
            done->Set();
        }
        std::shared_ptr<Event> done = std::make_shared<Event>(false);
    };
    auto* self = new SelfDeleting;
    // Copied before Start, because the body may delete the object at any moment after that.
    auto done = self->done;
    ASSERT_TRUE(self->Start());
    ASSERT_EQ(done->Wait(10000), 1);
    EXPECT_NE(testsupport::LogCapture::Text().find("Thread object destroyed by its own running body"),
              std::string::npos);
}

TEST(Thread, AnEndedBodyThatWasNeverJoinedIsCollectedWithoutAReport)
{
    TESTSUPPORT_SKIP_UNDER_THREAD_SANITIZER(
        "it sees no order between the body's end, signalled through a wait set, and the destructor");
    testsupport::LogCapture::Start();
    // The search below begins at this offset, so reports already captured from earlier tests are
    // not counted.
    const std::size_t before = testsupport::LogCapture::Text().size();
    {
        struct Quick : Thread
        {
            void Run() override {}
        } ended;
        ASSERT_TRUE(ended.Start());
        TerminateWaiter waiter;
        ASSERT_TRUE(waiter.Add(&ended));
        // Makes sure the body has ended before the scope closes; a body still running would lead
        // to the report that must not appear.
        ASSERT_EQ(waiter.Wait(), &ended);
    }
    EXPECT_EQ(testsupport::LogCapture::Text().find("Thread object destroyed", before), std::string::npos);
}

TEST(Thread, SetPriorityMapsLevelsToNiceValues)
{
    Worker w;
    EXPECT_FALSE(w.SetPriority(2)) << "no thread";
    ASSERT_TRUE(w.Start());
    // Raising the nice value is always permitted, so these hold without privileges.
    const struct
    {
        unsigned level;
        int nice;
    } cases[] = {{1, 5}, {0, 10}};
    // The rows go from nice 5 to nice 10, so each step raises the value. In the reverse order the
    // second step would have to lower it, which can need privileges.
    for (const auto& c : cases)
    {
        ASSERT_TRUE(w.SetPriority(c.level)) << c.level;
        errno = 0;
        // On Linux the nice value belongs to each thread, and PRIO_PROCESS accepts a kernel thread
        // id, so this reads the worker's value and not that of the whole process.
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(w.GetId())), c.nice) << c.level;
    }
    w.release.Set();
    EXPECT_TRUE(w.Join());
    EXPECT_FALSE(w.SetPriority(2)) << "joined";
}

TEST(Mutex, ReentrantAndExclusive)
{
    Mutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    Library::Thread::Lock outer(mutex);
                    // The same thread takes the mutex again while holding it; a mutex without
                    // re-entry would block here for ever.
                    Library::Thread::Lock inner(mutex);
                    // A plain long on purpose to the check: 4 threads times 20000 rounds reach
                    // 80000 only if no increment is lost.
                    ++counter;
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

// Threads taking the mutex at several levels of re-entry: one holder at a time, every level given back.
TEST(Mutex, NestedLevelsUnderContentionLetOneHolderInAtATime)
{
    struct Case
    {
        int threads;
        // Number of Lock calls a thread makes before it enters, matched by as many Unlock calls:
        // {4, 3} is four threads, each three levels deep.
        int depth;
    } cases[] = {{2, 1}, {4, 3}, {8, 2}};
    for (const Case& c : cases)
    {
        Mutex mutex;
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        long counter = 0;
        constexpr int Rounds = 5000;
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t)
            threads.emplace_back(
                [&]
                {
                    for (int i = 0; i < Rounds; ++i)
                    {
                        for (int level = 0; level < c.depth; ++level)
                            mutex.Lock();
                        // fetch_add answers the count before the addition, so anything but 0 means
                        // another thread is inside at the same time.
                        if (inside.fetch_add(1) != 0)
                            ++overlaps;
                        ++counter;
                        // Must come before the unlocking: after the last Unlock another thread may
                        // enter, and it would count this one as an overlap.
                        inside.fetch_sub(1);
                        for (int level = 0; level < c.depth; ++level)
                            mutex.Unlock();
                    }
                });
        for (auto& t : threads)
            t.join();
        // For {4, 3} this is 4 * 5000 = 20000; the depth does not multiply the count.
        EXPECT_EQ(counter, static_cast<long>(c.threads) * Rounds)
            << c.threads << " threads, depth " << c.depth;
        EXPECT_EQ(overlaps.load(), 0) << c.threads << " threads, depth " << c.depth;
    }
}

// A thread waiting for the mutex gets it only once the holder gave back its last level.
TEST(Mutex, AWaiterEntersOnlyAfterTheHoldersLastLevel)
{
    Mutex mutex;
    mutex.Lock();
    mutex.Lock();
    std::atomic<bool> started{false};
    std::atomic<bool> entered{false};
    std::thread waiter(
        [&]
        {
            started = true;
            const Library::Thread::Lock guard(mutex);
            entered = true;
        });
    // Ensures that the waiter is running and about to ask for the mutex, or already waiting, when
    // the first level is given back.
    while (!started)
        std::this_thread::yield();
    mutex.Unlock();
    // Holds for any timing, since the waiter cannot pass its lock while this thread keeps the
    // remaining level.
    EXPECT_FALSE(entered.load()) << "one level is still held";
    mutex.Unlock();
    waiter.join();
    EXPECT_TRUE(entered.load());
    // Free again: this thread takes it anew.
    const Library::Thread::Lock again(mutex);
}

TEST(TerminateWaiter, RegistrationLimitsAndDuplicates)
{
    TerminateWaiter waiter;
    EXPECT_FALSE(waiter.Add(nullptr));

    std::vector<std::unique_ptr<Worker>> workers;
    // The <= is deliberate: it makes one worker more than the waiter can list, for the refusal at
    // the end.
    for (std::size_t i = 0; i <= TerminateWaiter::kMaxThreads; ++i)
        workers.push_back(std::make_unique<Worker>());
    EXPECT_TRUE(waiter.Add(workers[0].get()));
    EXPECT_TRUE(waiter.Add(workers[0].get())) << "already listed";
    waiter.Remove(workers[0].get());
    EXPECT_EQ(waiter.Wait(1), TerminateWaiter::FailureMarker()) << "listed once, so the list is empty again";

    // None of these workers was started: Add accepts threads without a handle, and only Wait fails
    // on them.
    for (std::size_t i = 0; i < TerminateWaiter::kMaxThreads; ++i)
        EXPECT_TRUE(waiter.Add(workers[i].get())) << i;
    EXPECT_FALSE(waiter.Add(workers[TerminateWaiter::kMaxThreads].get())) << "65th";
}

TEST(TerminateWaiter, FailureMarkerForEmptyListOrThreadWithoutHandle)
{
    TerminateWaiter waiter;
    // The marker has to differ from nullptr, because nullptr is what Wait answers on a time-out.
    EXPECT_NE(TerminateWaiter::FailureMarker(), nullptr);
    EXPECT_EQ(waiter.Wait(1), TerminateWaiter::FailureMarker());
    Worker idle;
    ASSERT_TRUE(waiter.Add(&idle));
    EXPECT_EQ(waiter.Wait(1), TerminateWaiter::FailureMarker());
}

TEST(TerminateWaiter, AnswersTheEndedThreadUntilItIsJoined)
{
    Worker a;
    Worker b;
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    TerminateWaiter waiter;
    ASSERT_TRUE(waiter.Add(&a));
    ASSERT_TRUE(waiter.Add(&b));

    EXPECT_EQ(waiter.Wait(20), nullptr) << "time-out";
    b.release.Set();
    EXPECT_EQ(waiter.Wait(), &b);
    EXPECT_EQ(waiter.Wait(), &b) << "still ended, not joined";
    ASSERT_TRUE(b.Join());
    // One listed thread without a handle fails the whole wait, even though a is still running and
    // could be waited for.
    EXPECT_EQ(waiter.Wait(1), TerminateWaiter::FailureMarker()) << "b has no handle now";

    // Taking b off the list makes the wait usable again for a.
    waiter.Remove(&b);
    a.release.Set();
    EXPECT_EQ(waiter.Wait(10000), &a);
}

TEST(InterruptibleSleep, AsksBeforeEverySecondAndBeforeTheRest)
{
    constexpr int kNever = 0;
    constexpr int kEmpty = -1;
    const struct
    {
        unsigned ms;
        int trueAtCall; // 1-based call that answers true; kNever, or kEmpty for no predicate
        std::vector<unsigned> sleeps;
        // Number of times the predicate is asked. For 2500 ms it is asked before 1000, 1000 and
        // 500, so 3 times. For exactly 1000 ms it is asked again before a rest of 0, so 2 times.
        int calls;
    } cases[] = {
        {2500, kNever, {1000, 1000, 500}, 3},
        {2500, 1, {}, 1},
        {2500, 3, {1000, 1000}, 3},
        {1000, kNever, {1000, 0}, 2},
        {999, kNever, {999}, 1},
        {0, kNever, {}, 0},
        {2500, kEmpty, {}, 0},
    };
    for (const auto& c : cases)
    {
        int calls = 0;
        std::vector<unsigned> sleeps;
        std::function<bool()> stop;
        // The count is at least 1 when compared, so kNever, being 0, never matches. For kEmpty the
        // function stays empty, and the table then expects no sleep at all.
        if (c.trueAtCall != kEmpty)
            stop = [&] { return ++calls == c.trueAtCall; };
        // The last argument stands in for the real sleep and records each step, so the table runs
        // without delay.
        Detail::InterruptibleSleepWith(c.ms, stop, [&](unsigned step) { sleeps.push_back(step); });
        EXPECT_EQ(sleeps, c.sleeps) << c.ms << " ms, true at " << c.trueAtCall;
        EXPECT_EQ(calls, c.calls) << c.ms << " ms, true at " << c.trueAtCall;
    }

    const auto start = std::chrono::steady_clock::now();
    InterruptibleSleep(20, [] { return false; });
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

// A poller in the common frame, stopped by the owners' protocol.
class Poller : public Thread
{
public:
    explicit Poller(bool fail) : m_fail(fail) {}
    // Joins here because the body uses wake, looping and the counters, which are destroyed right
    // after this destructor. The callback ends a wait in progress, so the loop sees the stop flag
    // without sitting out its 1000 ms.
    ~Poller() override
    {
        StopAndJoin([this] { wake.Set(); });
    }

    void Run() override
    {
        RunFrame("for test poller", "CPoller::run",
                 [this]
                 {
                     while (!IsStopRequested())
                     {
                         looping.Set();
                         wake.Wait(1000);
                         // wake is manual-reset; left signalled, it would let every later wait
                         // return at once and the loop would spin.
                         wake.Reset();
                         // Counted before the throw, so a failing pass is included.
                         ++passes;
                         if (m_fail)
                             throw std::runtime_error("poller failed");
                     }
                 });
        // Reached only when the frame returns normally, which for a failing poller means that it
        // caught the exception.
        frameReturned = true;
    }

    Event wake{false};
    Event looping{false};
    std::atomic<int> passes{0};
    std::atomic<bool> frameReturned{false};

private:
    bool m_fail;
};

TEST(RunFrame, StopProtocolEndsTheLoop)
{
    Poller poller(false);
    ASSERT_TRUE(poller.Start());
    ASSERT_EQ(poller.looping.Wait(10000), 1);
    EXPECT_TRUE(poller.StopAndJoin([&] { poller.wake.Set(); }));
    EXPECT_FALSE(poller.IsRunning());
    EXPECT_TRUE(poller.frameReturned);
    // A wake that arrives before the body reaches its wait is kept by the event, so there is one
    // pass either way.
    EXPECT_EQ(poller.passes.load(), 1) << "woken from its wait, then saw the stop flag";
}

TEST(RunFrame, CatchesStandardExceptionsOnly)
{
    // Only what this test's poller writes: an earlier poller of the same process wrote the same lines.
    const testsupport::LogWatch watch;
    Poller poller(true);
    ASSERT_TRUE(poller.Start());
    // May come before the body waits; the signal stays, the first pass completes and then throws.
    poller.wake.Set();
    TerminateWaiter waiter;
    ASSERT_TRUE(waiter.Add(&poller));
    EXPECT_EQ(waiter.Wait(10000), &poller) << "the body ends after the caught exception";
    EXPECT_TRUE(poller.frameReturned);
    EXPECT_EQ(poller.passes.load(), 1);
    const std::string log = watch.Text();
    const std::size_t started = log.find("): Thread for test poller has been started.");
    const std::size_t caught =
        log.find("): General exception caught [method='CPoller::run', desc='poller failed']");
    const std::size_t stopped = log.find("): Thread for test poller has been stopped.");
    ASSERT_NE(started, std::string::npos) << log;
    ASSERT_NE(caught, std::string::npos) << log;
    ASSERT_NE(stopped, std::string::npos) << log;
    // The three positions prove the order: started, exception caught, stopped. The stop line is
    // thus written even after a failure.
    EXPECT_LT(started, caught);
    EXPECT_LT(caught, stopped);

    bool ran = false;
    EXPECT_NO_THROW(RunFrame("t", "C::run",
                             [&]
                             {
                                 ran = true;
                                 throw std::logic_error("x");
                             }));
    EXPECT_TRUE(ran);
    // An int is not derived from std::exception, so it must pass through the frame to the caller.
    EXPECT_THROW(RunFrame("t", "C::run", [] { throw 5; }), int);
    // Null names and an empty function must be accepted without a throw.
    EXPECT_NO_THROW(RunFrame(nullptr, nullptr, {}));
}

TEST(ExceptionHandlersDeathTest, TerminateReportsTheExceptionAndAborts)
{
    // In this style the child process runs the test binary anew instead of continuing from a bare
    // fork, which matters because these tests use threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Library::SEH::InstallExceptionHandlers();
            try
            {
                throw std::runtime_error("lost in handler");
            }
            catch (...)
            {
                // Called inside the catch block, where the exception is still the current one and
                // the handler can read its text.
                std::terminate();
            }
        },
        "Unhandled exception: lost in handler");
    // An exception that leaves a std::thread function makes the runtime call std::terminate, so
    // here the handler is reached without an explicit call.
    EXPECT_DEATH(
        {
            Library::SEH::InstallExceptionHandlers();
            std::thread([] { throw std::runtime_error("escaped a thread"); }).join();
        },
        "Unhandled exception: escaped a thread");
}
} // namespace
