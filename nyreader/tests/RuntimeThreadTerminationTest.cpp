// Ending a thread that no longer answers: the announcement, the dump, the stack report, the end by
// cancellation, and the answers for threads that are gone or unknown.

#include "RuntimeLogCapture.h"
#include "RuntimeSanitizers.h"
#include "runtime/Dumps.h"
#include "runtime/ThreadTermination.h"

#include "testsupport/Bounds.h"
#include "testsupport/CurrentFolder.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{
using ::testing::ElementsAre;

// A noted thread that no longer answers: it reads from a pipe that never gets a byte. (A read is where
// both sanitizers follow a cancelled thread's unwinding; they lose track of it in some other waits.)
class StuckThread
{
public:
    StuckThread()
    {
        if (::pipe(m_pipe) != 0)
            throw std::runtime_error("no pipe");
        std::promise<void> noted;
        auto ready = noted.get_future();
        m_thread = std::thread(
            [&noted, fd = m_pipe[0]]
            {
                const libv::ThreadNote note;
                noted.set_value();
                char byte = 0;
                while (::read(fd, &byte, 1) != 0)
                {
                }
            });
        ready.wait();
    }
    ~StuckThread()
    {
        if (m_thread.joinable())
        {
            // A thread the test did not end: the pipe's end lets its read return.
            ::close(m_pipe[1]);
            m_pipe[1] = -1;
            m_thread.join();
        }
        ::close(m_pipe[0]);
        if (m_pipe[1] >= 0)
            ::close(m_pipe[1]);
    }
    std::thread& Thread() { return m_thread; }
    libv::NativeThreadHandle Handle() { return m_thread.native_handle(); }

private:
    int m_pipe[2] = {-1, -1};
    std::thread m_thread;
};

class LibvExThreadTermination : public ::testing::Test
{
protected:
    LibvExThreadTermination() : m_here(m_dir.Path())
    {
        m_dir.Write("vesk.ini", nytest::LogFilesIn(m_dir.Path()));
        libv::ResetDumpStateForTests();
        nytest::ClearLines();
    }
    ~LibvExThreadTermination() override
    {
        nytest::CloseLogs();
        libv::ResetDumpStateForTests();
    }

    static bool HasFrameLines()
    {
        for (const std::string& line : nytest::TextsOf("event"))
            if (line.rfind("[CallStack] 0x", 0) == 0)
                return true;
        return false;
    }

    testsupport::TempDir m_dir{"terminate"};
    testsupport::CurrentFolder m_here;
};

TEST_F(LibvExThreadTermination, AStuckThreadIsReportedThenEndsAndIsThenNotActive)
{
    NYTEST_SKIP_OTHER_THREAD_STACKS();
    StuckThread stuck;
    EXPECT_EQ(VTerminateThread(stuck.Handle(), 5), 1);
    const auto exc = nytest::TextsOf("excprint");
    ASSERT_EQ(exc.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(exc[0], std::regex(R"(VTerminateThread\. Terminating thread [1-9][0-9]*\.)")))
        << exc[0];
    EXPECT_TRUE(HasFrameLines()) << "the stuck thread's stack";
    EXPECT_THAT(nytest::TextsOf("event"),
                ::testing::Contains("[CallStack] ------------- End ---------------"));
    ASSERT_TRUE(libv::WaitThreadEnded(stuck.Handle(), testsupport::EventBound));

    nytest::ClearLines();
    EXPECT_EQ(VTerminateThread(stuck.Handle(), 5), 0);
    EXPECT_THAT(nytest::TextsOf("excprint"), ElementsAre(exc[0], "Thread is not active. ExitCode [5]"));
    // Automatic dumps are off without vesk.ini: nothing about dumps.
    EXPECT_FALSE(m_dir.Exists("Dumps"));
    EXPECT_TRUE(nytest::TextsOf("warning").empty());
}

TEST_F(LibvExThreadTermination, ExitCodeZeroEndsTheThreadWithoutAStackReport)
{
    StuckThread stuck;
    EXPECT_EQ(VTerminateThread(stuck.Handle(), 0), 1);
    EXPECT_FALSE(HasFrameLines());
    ASSERT_TRUE(libv::WaitThreadEnded(stuck.Handle(), testsupport::EventBound));
    nytest::ClearLines();
    EXPECT_EQ(VTerminateThread(stuck.Handle(), 0), 0);
    EXPECT_THAT(nytest::TextsOf("excprint"), ::testing::Contains("Thread is not active. ExitCode [0]"));
}

TEST_F(LibvExThreadTermination, WithAutomaticDumpsAMiniProcessDumpIsWrittenFirst)
{
    EnableAutoDumpCreation(true);
    StuckThread stuck;
    EXPECT_EQ(VTerminateThread(stuck.Handle(), 0), 1);
    EXPECT_THAT(libv::LatestDumpPath(), ::testing::HasSubstr("/mini"));
    EXPECT_THAT(m_dir.Read(libv::LatestDumpPath()), ::testing::HasSubstr("\ntype 4\n"));
    ASSERT_TRUE(libv::WaitThreadEnded(stuck.Handle(), testsupport::EventBound));
}

TEST_F(LibvExThreadTermination, ThreadObjectsAreLeftEmptyAfterTheirEnd)
{
    StuckThread stuck;
    const libv::NativeThreadHandle handle = stuck.Handle();
    EXPECT_TRUE(VTerminateThreadEx(&stuck.Thread(), 0));
    EXPECT_FALSE(stuck.Thread().joinable());
    EXPECT_TRUE(std::regex_match(nytest::TextsOf("excprint").at(0),
                                 std::regex(R"(VTerminateThread\.Terminating thread [1-9][0-9]*\.)")));
    ASSERT_TRUE(libv::WaitThreadEnded(handle, testsupport::EventBound));

    nytest::ClearLines();
    std::thread empty;
    EXPECT_FALSE(VTerminateThreadEx(&empty, 3));
    EXPECT_THAT(nytest::TextsOf("excprint"),
                ElementsAre("VTerminateThread.Terminating thread 0.", "GetExitCodeThread GLE [6]"));
}

// A thread the host started (not noted by the runtime) is cancelled too; its stack cannot be taken.
TEST_F(LibvExThreadTermination, AThreadTheRuntimeDidNotStartIsCancelledWithoutItsStack)
{
    libv::ForgetEndedThreadsForTests();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::promise<void> started;
    std::promise<bool> ended; // true when the thread left its loop by itself, false when it was cancelled
    std::thread plain(
        [&started, &ended, fd = fds[0]]
        {
            // Its destructor runs in the unwinding a cancellation starts as well.
            struct EndMark
            {
                std::promise<bool>& ended;
                bool byItself = false;
                ~EndMark() { ended.set_value(byItself); }
            } mark{ended};
            started.set_value();
            char byte = 0;
            while (::read(fd, &byte, 1) != 0)
            {
            }
            mark.byItself = true;
        });
    started.get_future().wait();
    std::future<bool> end = ended.get_future();
    const int result = VTerminateThread(plain.native_handle(), 1);
    const bool endedInTime = end.wait_for(testsupport::EventBound) == std::future_status::ready;
    ::close(fds[1]); // a thread left running ends by the pipe's end
    plain.join();
    ::close(fds[0]);
    ASSERT_TRUE(endedInTime) << "the thread was not cancelled";
    EXPECT_FALSE(end.get()) << "the thread ran to its end instead of being cancelled";
    EXPECT_EQ(result, 1);
    EXPECT_THAT(
        nytest::TextsOf("excprint"),
        ElementsAre(
            "VTerminateThread. Terminating thread. Thread's ID is unknown because failed to load "
            "GetThreadId function (kernel32.dll).",
            "VTerminateThread. The call stack is not reported: the thread was not started by the runtime."));
    EXPECT_FALSE(HasFrameLines());
}
} // namespace
