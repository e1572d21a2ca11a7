// Worker threads: the hooks around the passes, exceptions that end the work, stopping by id and the
// runtime's stop of every thread; libraries loaded by name and their functions.

#include "RuntimeLogCapture.h"
#include "runtime/Dll.h"
#include "runtime/Errors.h"
#include "runtime/Log.h"
#include "runtime/Thread.h"

#include "testsupport/Bounds.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

namespace
{

// A thread whose logs go to a temporary folder and whose Step does what the test gives it.
class Worker : public libv::Thread
{
public:
    explicit Worker(std::function<void(Worker&)> step = {}) : m_step(std::move(step)) {}
    // The thread calls this class's hooks and uses its mutex, condition and step function, so it
    // has to be stopped here, before those members are destroyed.
    ~Worker() override { Stop(); }

    void OnStart() override
    {
        started = true;
        if (waitForStopAtStart)
        {
            // Holds the thread in its start hook until the stop request is there, so that no pass
            // can begin first. The time limit keeps a lost request from hanging the test.
            const auto until = std::chrono::steady_clock::now() + testsupport::EventBound;
            while (!IsStopRequested() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        }
    }
    void OnFinish() override { finished = true; }
    void OnStopRequest() override
    {
        {
            // The empty locked block is needed: a waiter that has just found no stop request holds
            // the mutex until it sleeps. Taking the mutex here puts the notification after that
            // moment; otherwise it could be missed and the wait would last its full bound.
            const std::lock_guard<std::mutex> lock(mutex);
        }
        wake.notify_all();
    }
    void Step() override
    {
        // Counted before the step runs, so a pass that throws is counted too.
        ++steps;
        if (m_step)
            m_step(*this);
    }
    // Waits until asked to stop (bounded), as a monitor's Step does.
    void WaitForStop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked before sleeping, so a request made earlier returns at once.
        wake.wait_for(lock, testsupport::EventBound, [this] { return IsStopRequested(); });
    }

    bool waitForStopAtStart = false;
    // Written on the worker's thread and read by the test while that thread may still run, hence
    // atomic.
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<int> steps{0};
    std::mutex mutex;
    std::condition_variable wake;

private:
    std::function<void(Worker&)> m_step;
};

class NyThread : public testing::Test
{
protected:
    void SetUp() override
    {
        nytest::ClearLines();
        // "Thread finished." is written at this level but not at level 0, to which TearDown
        // returns.
        SetDebugLevel(5);
    }
    void TearDown() override { SetDebugLevel(0); }
};

TEST_F(NyThread, AThreadStoppedBeforeItsFirstPassRunsOnlyItsHooks)
{
    Worker worker;
    worker.waitForStopAtStart = true;
    worker.Start("MEMM");
    worker.Stop();
    EXPECT_TRUE(worker.started);
    EXPECT_TRUE(worker.finished);
    EXPECT_EQ(worker.steps, 0);
    EXPECT_EQ(nytest::TextsOf("devent"), std::vector<std::string>{"Thread finished."});
    EXPECT_EQ(nytest::Lines().back().level, -5);
}

TEST_F(NyThread, AnExceptionEndsTheWorkWithADebugMessage)
{
    struct Case
    {
        std::function<void()> raise;
        std::string message;
    };
    // The kind of exception selects the text: what() for a standard exception, GetErrorDesc() for
    // the runtime's own, with "bad %d" and 2 formatted to "bad 2", and three dots for anything
    // else.
    const std::vector<Case> cases = {
        {[] { throw std::runtime_error("x"); }, "libv::threadFunc:m_tag<MEMM>what()<x>"},
        {[] { jdraise_ex("t.cpp", 1, "bad %d", 2); }, "libv::threadFunc:m_tag<MEMM>e.GetErrorDesc()<bad 2>"},
        {[] { throw 5; }, "libv::threadFunc:m_tag<MEMM>..."},
    };
    SetDebugLevel(0); // the message is written at every level; "Thread finished." is not
    for (const Case& c : cases)
    {
        nytest::ClearLines();
        Worker worker([&c](Worker&) { c.raise(); });
        worker.Start("MEMM");
        const auto until = std::chrono::steady_clock::now() + testsupport::EventBound;
        // Stopping before the first pass would mean that nothing is thrown, so the test waits
        // until the pass has been counted.
        while (worker.steps == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        worker.Stop();
        EXPECT_EQ(worker.steps, 1);
        // An exception skips the finish hook, unlike a requested stop.
        EXPECT_FALSE(worker.finished);
        EXPECT_EQ(nytest::TextsOf("devent"), std::vector<std::string>{c.message});
    }
}

TEST_F(NyThread, ThreadsAreStoppedByIdAndAllTogether)
{
    const testsupport::TempDir dir("threads");
    util_init((dir / "ev.log").c_str(), nullptr, nullptr, nullptr);
    auto passes = [](Worker& self)
    {
        // Each worker logs one line and then parks in its pass, which keeps it running until it is
        // asked to stop.
        event("pass of %s", self.Tag().c_str());
        self.WaitForStop();
    };
    Worker first(passes);
    Worker second(passes);
    Worker third(passes);
    first.Start("ONE");
    second.Start("TWO");
    third.Start("THREE");
    const auto until = std::chrono::steady_clock::now() + testsupport::EventBound;
    // For the first worker only the id is awaited, not a pass. It may be stopped before it logs
    // anything, which is why "pass of ONE" is not looked for at the end.
    while ((first.SystemId() == 0 || second.steps == 0 || third.steps == 0) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_NE(first.SystemId(), 0u);

    EXPECT_TRUE(libv::RequestThreadStop(first.SystemId()));
    EXPECT_FALSE(libv::RequestThreadStop(0));
    EXPECT_EQ(libv::StopAllThreads(), 3); // the first is asked already; all three are joined
    EXPECT_TRUE(first.finished);
    EXPECT_TRUE(second.finished);
    EXPECT_TRUE(third.finished);
    // Nothing is left to stop after the first call; the workers' destructors still call Stop once
    // more.
    EXPECT_EQ(libv::StopAllThreads(), 0);
    shutdown_logs();
    const std::string events = dir.Read("ev.log");
    EXPECT_NE(events.find("pass of TWO"), std::string::npos);
    EXPECT_NE(events.find("pass of THREE"), std::string::npos);
}

TEST(NyDll, LibrariesAreLoadedByNameAndTheirFunctionsFound)
{
    libv::Dll byWindowsName("ostrand.dll"); // libostrand.so beside the program
    EXPECT_NE(byWindowsName.GetFunction("SendInfo"), nullptr);
    try
    {
        byWindowsName.GetFunction("sendinfo");
        ADD_FAILURE() << "a function of another case was found";
    }
    catch (const libv::Dll::FuncNotFoundError& e)
    {
        // Searching backwards from position 0 tests for a prefix; the reason in the parentheses
        // comes from the system and is not compared.
        EXPECT_EQ(
            std::string(e.what()).rfind("Failed to find function \"sendinfo\" in DLL \"ostrand.dll\" (", 0),
            0u)
            << e.what();
    }
    // FindFunction answers null for the name on which GetFunction throws.
    EXPECT_EQ(byWindowsName.FindFunction("sendinfo"), nullptr);

    libv::Dll byPath(OSTRAND_FAKE_PATH);
    // Equal addresses show that both ways of naming the library reach the same loaded copy.
    EXPECT_EQ(byPath.FindFunction("SendInfo"), byWindowsName.FindFunction("SendInfo"));

    try
    {
        libv::Dll missing("no_such_module.dll");
        ADD_FAILURE() << "a missing library was loaded";
    }
    catch (const libv::Dll::LoadError& e)
    {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to load DLL file \"no_such_module.dll\" (", 0), 0u)
            << e.what();
    }
}

} // namespace
