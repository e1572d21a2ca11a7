// The real program when its data log fails it while it sends its initial data: a data log whose writes
// block (a FIFO that is open for reading but never read, as a network file system that hangs) does not
// hold the stop, a pipe whose reader leaves and the file-size limit are failed writes named in the
// diagnostics log, never the end of the process by a signal.

#include "ProgramRunner.h"
#include "SimulatorLedgers.h"

#include "platform/SystemText.h"
#include "testsupport/ChildProcess.h"
#include "tsim/Tsim.h"

#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

namespace shell_test
{
namespace
{
// The bound within which a stopped program must have ended, on a slow machine.
constexpr auto StoppedWithin = std::chrono::seconds(20);
// The file-size limit of the run under one: far beyond the diagnostics log, far below the data log.
constexpr std::size_t SizeLimit = 1024 * 1024;

class GatewayLogFailures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Listening());
        WriteGatewayFixture(folder, server.Port());
        testsupport::WriteFile(folder / "desc/export.csv",
                               testsupport::ReadFile(folder / "desc/export.csv") +
                                   ExtraSecurities(20000)); // some MB of data log
        std::filesystem::create_directories(folder / "logs");
    }
    void TearDown() override
    {
        if (reader >= 0)
            ::close(reader);
    }

    // The data log as a FIFO, held open for reading and never read.
    void DataLogOnAFifo()
    {
        ASSERT_EQ(::mkfifo(DataLog().c_str(), 0600), 0);
        reader = ::open(DataLog().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
    }
    // Whether the FIFO is full: the data log's writer waits for it.
    bool FifoFull() const
    {
        int held = 0;
        return ::ioctl(reader, FIONREAD, &held) == 0 && held >= 60 * 1024;
    }
    std::string DataLog() const { return folder / "logs/data.mte"; }
    std::string Log() const { return testsupport::ReadFile(folder / "gateway.log"); }
    // SIGINT, then the program's end within the bound, with exit code 0.
    void StopsCleanly(Child& child) const
    {
        child.Signal(SIGINT);
        const Outcome& outcome = child.Wait(StoppedWithin);
        ASSERT_TRUE(outcome.ended) << "the program did not end after the stop";
        EXPECT_EQ(outcome.signal, 0) << outcome.err;
        EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    }

    tsim::Server server{LedgerOptions()};
    const ProgramFolder folder;
    int reader = -1;
};
} // namespace

TEST_F(GatewayLogFailures, AStopEndsTheProgramWhileItsDataLogTakesNoLines)
{
    DataLogOnAFifo();
    Child child(folder, {"debug"});
    ASSERT_TRUE(testsupport::PollUntil([&] { return FifoFull(); }, testsupport::EventBound)) << Log();
    StopsCleanly(child);
    const std::string text = Log();
    EXPECT_EQ(CountOf(text, "Unable to write file '" + DataLog() + "' [a stop ended the wait for the file]"),
              1)
        << text;
    EXPECT_EQ(CountOf(text, "File '" + DataLog() + "' closed: "), 1) << text;
}

TEST_F(GatewayLogFailures, APipeWhoseReaderLeavesAndAFileSizeLimitAreFailedWritesNotTheEnd)
{
    struct Case
    {
        const char* name;
        bool pipe; // else a file-size limit
        int error;
    };
    for (const Case& c : {Case{"pipe", true, EPIPE}, Case{"size limit", false, EFBIG}})
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(DataLog());
        std::filesystem::remove(folder / "gateway.log");
        std::vector<std::string> launcher;
        if (c.pipe)
            DataLogOnAFifo();
        else
        {
            launcher = {"/usr/bin/prlimit", "--fsize=" + std::to_string(SizeLimit), "--"};
            // Without a line for each security loaded the diagnostics log stays far below the limit.
            const std::string settings = folder / "kestrin.ini";
            testsupport::WriteFile(settings, Replaced(testsupport::ReadFile(settings), "LogDepth=0",
                                                      "LogDepth=0\nInfoMsgUrgency=NONE"));
        }
        Child child(folder, {"debug"}, {}, launcher);
        if (c.pipe)
        {
            // The reader leaves while the writer waits for room in the FIFO.
            ASSERT_TRUE(testsupport::PollUntil([&] { return FifoFull(); }, testsupport::EventBound)) << Log();
            ::close(reader);
            reader = -1;
        }
        const std::string failed =
            "Unable to write file '" + DataLog() + "' [" + Platform::SystemErrorText(c.error) + "]: ";
        ASSERT_TRUE(WaitForText(folder / "gateway.log", failed)) << Log() << child.Wait(StoppedWithin).err;
        StopsCleanly(child);
        const std::string text = Log();
        EXPECT_EQ(CountOf(text, failed), 1) << text;
        EXPECT_EQ(CountOf(text, "File '" + DataLog() + "' closed: "), 1) << text;
        if (!c.pipe)
        {
            // Cut back to its last whole line at the limit.
            const std::string data = testsupport::ReadFile(DataLog());
            EXPECT_LE(data.size(), SizeLimit);
            ASSERT_FALSE(data.empty());
            EXPECT_EQ(data.back(), '\n');
        }
    }
}
} // namespace shell_test
