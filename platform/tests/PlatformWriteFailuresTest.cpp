// Writes that cannot go on: a pipe that nobody reads ends its wait when the stop switch is raised, and a
// pipe whose reader left or the file-size limit fail the write instead of ending the process by a signal.

#include "platform/FileHandle.h"
#include "platform/StopSwitch.h"
#include "platform/WriteSignals.h"
#include "testsupport/Bounds.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

namespace
{
// A FIFO in `dir` held open for reading and never read, and the writer's handle on it.
struct FullFifo
{
    explicit FullFifo(const testsupport::TempDir& dir) : path(dir / "fifo")
    {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(reader, 0);
        EXPECT_EQ(writer.Open(path, Platform::FileAccess::Write, Platform::FileCreation::MustExist), 0);
    }
    ~FullFifo()
    {
        if (reader >= 0)
            ::close(reader);
    }
    // Everything the pipe holds.
    std::size_t Drain() const
    {
        std::size_t total = 0;
        char chunk[65536];
        for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
            total += static_cast<std::size_t>(n);
        return total;
    }
    std::string path;
    int reader = -1;
    Platform::FileHandle writer;
};

// A write of more than the pipe holds waits for the reader; raising the switch ends the wait under way,
// answering what the pipe took and ECANCELED, and a later write with the raised switch does not wait.
TEST(PlatformWriteFailures, ARaisedStopEndsTheWaitForAPipeNobodyReads)
{
    const testsupport::TempDir dir("stopwrite");
    FullFifo fifo(dir);
    const std::string bytes(1 << 20, 'x');
    Platform::StopSwitch stop;
    auto written = std::async(std::launch::async,
                              [&]
                              {
                                  int error = 0;
                                  const std::size_t n =
                                      fifo.writer.Write(bytes.data(), bytes.size(), &error, &stop);
                                  return std::make_pair(n, error);
                              });
    // The pipe is full and the write waits.
    EXPECT_EQ(written.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    stop.Raise();
    ASSERT_EQ(written.wait_for(testsupport::EventBound), std::future_status::ready);
    const auto [taken, error] = written.get();
    EXPECT_EQ(error, ECANCELED);
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, bytes.size());
    EXPECT_EQ(fifo.Drain(), taken) << "the count is what the pipe got";

    // Room again: the raised switch lets through what the pipe takes at once, and gives up on the rest.
    int error2 = 0;
    const std::size_t again = fifo.writer.Write(bytes.data(), bytes.size(), &error2, &stop);
    EXPECT_EQ(error2, ECANCELED);
    EXPECT_EQ(fifo.Drain(), again);
    // Without a switch the handle writes as before.
    int error3 = 0;
    EXPECT_EQ(fifo.writer.Write("ok", 2, &error3), 2u);
    EXPECT_EQ(error3, 0);
}

// In a child process: a write that raises SIGPIPE or SIGXFSZ; ends with 0 when it failed with `expected`.
[[noreturn]] void WriteThatRaises(bool pipe, bool turned)
{
    if (turned)
        Platform::TurnWriteSignalsIntoErrors();
    Platform::FileHandle file;
    int expected = 0;
    if (pipe)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            std::_Exit(2);
        ::close(ends[0]); // the reader leaves
        file = Platform::FileHandle(ends[1]);
        expected = EPIPE;
    }
    else
    {
        // A file without a name, which goes with the process.
        const char* tmp = std::getenv("TMPDIR");
        const int fd =
            ::open(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            std::_Exit(2);
        file = Platform::FileHandle(fd);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 16;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            std::_Exit(2);
        expected = EFBIG;
    }
    int error = 0;
    const std::size_t written = file.Write("more than sixteen bytes", 23, &error);
    std::fprintf(stderr, "wrote %zu, error %d\n", written, error);
    std::_Exit(error == expected ? 0 : 1);
}

// Without the call each signal ends the process; with it each write fails with its error.
TEST(PlatformWriteFailuresDeathTest, SignalsOfFailedWritesBecomeErrors)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WriteThatRaises(true, false), testing::KilledBySignal(SIGPIPE), "");
    EXPECT_EXIT(WriteThatRaises(false, false), testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EXIT(WriteThatRaises(true, true), testing::ExitedWithCode(0), "wrote 0, error");
    EXPECT_EXIT(WriteThatRaises(false, true), testing::ExitedWithCode(0), "wrote 16, error");
}
} // namespace
