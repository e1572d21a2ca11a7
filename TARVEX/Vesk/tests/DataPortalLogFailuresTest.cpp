// The data portal when its logs fail it: a data log that takes no lines (a FIFO that is open for reading
// but never read, as a network file system that hangs) does not hold the portal's stop, and what it did
// not take is named as lost; logs that were taken away from their names are said at the next connection.

#include "PortalLoopback.h"

#include "Containers/KeyedContainers.h"
#include "Containers/SecurityContainer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <regex>
#include <string>

namespace
{
using namespace portal_test;

// The handshake's containers, empty.
void RegisterHandshakeContainers(TS::CGlobalData& registry)
{
    EXPECT_TRUE(registry.RegisterTrackedContainer("Classes", std::make_unique<CUnpublishedClasses>(), false));
    EXPECT_TRUE(
        registry.RegisterTrackedContainer("Securities", std::make_unique<TS::CSecurityContainer>(0), false));
    EXPECT_TRUE(registry.RegisterTrackedContainer("Firms", std::make_unique<TS::CFirmContainer>(), true));
}

class DataPortalLogs : public PortalLoopback
{
protected:
    void SetUp() override
    {
        PortalLoopback::SetUp();
        RegisterHandshakeContainers(*registry);
    }
};

// A data log and a transaction log removed while the gateway runs: the next connection's header goes into
// the removed files, and each is said once, however often the portal connects.
TEST_F(DataPortalLogs, LogsRemovedFromTheirNamesAreSaidOnceAtTheNextConnection)
{
    const testsupport::LogWatch log;
    Connect(Settings(1, {})).Stop();
    ASSERT_EQ(::unlink(dataLogPath.c_str()), 0);
    ASSERT_EQ(::unlink((zel_loopback::Folder() / transLogName).c_str()), 0);
    for (int i = 0; i < 2; ++i)
        Connect(Settings(1, {})).Stop();
    const std::string text = log.Text();
    for (const std::string& gone :
         {"The data log " + dataLogPath, "The transaction log " + zel_loopback::Folder() / transLogName})
        EXPECT_EQ(testsupport::CountOf(
                      text, gone + " is no longer at its name (it or its folder was removed or renamed)"),
                  1)
            << text;
}

class DataPortalLogOnAFifo : public PortalLoopback
{
protected:
    void SetUp() override
    {
        PortalLoopback::SetUp();
        fifoPath = zel_loopback::Folder() / ("fifo-" + dataLogName);
        ASSERT_EQ(::mkfifo(fifoPath.c_str(), 0600), 0);
        reader = ::open(fifoPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        registry =
            std::make_unique<TS::CGlobalData>(settingsPath, zel_loopback::Folder() / transLogName, fifoPath,
                                              &stopEvent, nullptr, true, std::vector<std::string>{});
        RegisterHandshakeContainers(*registry);
    }
    void TearDown() override
    {
        PortalLoopback::TearDown();
        if (reader >= 0)
            ::close(reader);
        ::unlink(fifoPath.c_str());
    }
    // What the FIFO holds now.
    std::string Drain() const
    {
        std::string taken;
        char chunk[65536];
        for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
            taken.append(chunk, static_cast<std::size_t>(n));
        return taken;
    }

    std::string fifoPath;
    int reader = -1;
};

// Far more lines than the FIFO holds: once the first cycle has handed them over the data log's writer
// waits for the FIFO. Stop ends within the bound, and the lines the FIFO got and those named as lost add
// up to every line of the session.
TEST_F(DataPortalLogOnAFifo, AStopEndsWhileTheDataLogTakesNoLinesAndNamesTheLoss)
{
    constexpr int Probes = 5000; // some 170 KiB of lines
    CProbeStore* probes = Register("Probes", std::make_unique<CProbeStore>(true, 0, 0));
    for (int i = 0; i < Probes; ++i)
        probes->AddElement(std::make_unique<CProbe>("P" + std::to_string(10000 + i)));
    const testsupport::LogWatch log;
    CHeldPortal& portal = Connect(Settings(1, {"Probes"}));
    ASSERT_TRUE(portal.WaitInitDone());

    auto stopped = std::async(std::launch::async, [&] { portal.Stop(); });
    const bool ended = stopped.wait_for(Timeout) == std::future_status::ready;
    std::string taken = Drain();
    // A stop that still waits is let go by reading the FIFO, so that the test ends.
    while (!ended && stopped.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        taken += Drain();
    ASSERT_TRUE(ended) << "the stop waited for the data log";

    // The session's header and the probes' lines, each of the same length, in order.
    const std::size_t header = taken.find('\n') + 1;
    ASSERT_GT(header, 0u) << taken.substr(0, 200);
    const std::size_t probeLine = taken.find('\n', header) + 1 - header;
    ASSERT_TRUE(taken.substr(header, probeLine).ends_with(" Probe: [P10000]\n")) << taken.substr(0, 200);
    const std::size_t total = header + Probes * probeLine;
    ASSERT_LT(taken.size(), total);
    const std::size_t wholeLines = 1 + (taken.size() - header) / probeLine;
    EXPECT_EQ(testsupport::CountOf(taken, "Probe: [P" + std::to_string(10000 + wholeLines - 2) + "]\n"), 1);

    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, "Unable to write file '" + fifoPath +
                                             "' [a stop ended the wait for the file]"),
              1)
        << text;
    std::smatch closed;
    ASSERT_TRUE(
        std::regex_search(text, closed,
                          std::regex("File '" + fifoPath +
                                     "' closed: (\\d+) bytes \\((\\d+) lines?\\) were lost in all; its "
                                     "writes still failed at the close")))
        << text;
    EXPECT_EQ(std::stoull(closed[1]), total - taken.size());
    EXPECT_EQ(std::stoull(closed[2]), Probes + 1 - wholeLines);
}
} // namespace
