// Worker threads of one owner: every index runs once on a thread of its own, Join waits for all of them
// and hands the owner the exception that escaped a body, and the destructor joins bodies the owner told
// to end.

#include "foundation/Thread/WorkerThreads.h"

#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Library::Thread::CWorkerThreads;

namespace
{
TEST(WorkerThreads, EveryIndexRunsOnceAwayFromTheOwnerAndJoinRethrowsWhatEscaped)
{
    const struct
    {
        unsigned count;
        int throwing; // the index whose body throws, -1 for none
    } cases[] = {{1, -1}, {4, -1}, {4, 0}, {4, 3}, {0, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.count) + " threads, throwing " + std::to_string(c.throwing));
        std::mutex lock;
        std::vector<unsigned> ran;
        std::set<std::thread::id> threads;
        CWorkerThreads workers;
        EXPECT_EQ(workers.Start(c.count,
                                [&](unsigned index)
                                {
                                    {
                                        const std::lock_guard<std::mutex> guard(lock);
                                        ran.push_back(index);
                                        threads.insert(std::this_thread::get_id());
                                    }
                                    if (static_cast<int>(index) == c.throwing)
                                        throw std::runtime_error("body " + std::to_string(index));
                                }),
                  c.count);
        std::string thrown;
        try
        {
            workers.Join();
        }
        catch (const std::runtime_error& error)
        {
            thrown = error.what();
        }
        EXPECT_EQ(thrown, c.throwing < 0 ? "" : "body " + std::to_string(c.throwing));
        std::sort(ran.begin(), ran.end());
        std::vector<unsigned> expected(c.count);
        for (unsigned i = 0; i < c.count; ++i)
            expected[i] = i;
        EXPECT_EQ(ran, expected);
        EXPECT_EQ(threads.size(), c.count);
        EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    }
}

// An owner leaving by an exception of its own tells its bodies to end; the destructor then joins them.
TEST(WorkerThreads, TheDestructorJoinsBodiesTheOwnerToldToEnd)
{
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;
    unsigned waiting = 0;
    std::atomic<unsigned> ended{0};
    {
        CWorkerThreads workers;
        ASSERT_EQ(workers.Start(3,
                                [&](unsigned)
                                {
                                    std::unique_lock<std::mutex> guard(lock);
                                    ++waiting;
                                    changed.notify_all();
                                    changed.wait(guard, [&] { return stop; });
                                    ++ended;
                                }),
                  3u);
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return waiting == 3; });
        stop = true;
        changed.notify_all();
    }
    EXPECT_EQ(ended.load(), 3u);
}
// Bodies that all throw: Join hands the owner one of the exceptions and every other one is in the log,
// with what it says.
TEST(WorkerThreads, AnExceptionAfterTheFirstIsLoggedWithItsText)
{
    const testsupport::LogWatch log;
    CWorkerThreads workers;
    ASSERT_EQ(
        workers.Start(3, [](unsigned index) { throw std::runtime_error("body " + std::to_string(index)); }),
        3u);
    std::string thrown;
    try
    {
        workers.Join();
    }
    catch (const std::runtime_error& error)
    {
        thrown = error.what();
    }
    ASSERT_FALSE(thrown.empty()) << "Join rethrew nothing";
    const std::string text = log.Text();
    for (unsigned index = 0; index < 3; ++index)
    {
        const std::string body = "body " + std::to_string(index);
        EXPECT_EQ(testsupport::CountOf(text, "came after another one's: " + body), body == thrown ? 0 : 1)
            << text;
    }
}
} // namespace
