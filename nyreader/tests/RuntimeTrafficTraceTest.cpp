// Traffic tracing: sums per message identifier and direction, the report of a cycle, the switch read
// from vesk.ini at every cycle and the "TRAF" monitor.

#include "RuntimeLogCapture.h"
#include "RuntimeMonitors.h"
#include "runtime/TrafficTrace.h"

#include "testsupport/Bounds.h"
#include "testsupport/CurrentFolder.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

namespace
{
using ::testing::ElementsAre;

class LibvExTrafficTrace : public ::testing::Test
{
protected:
    LibvExTrafficTrace() : m_here(m_dir.Path())
    {
        m_dir.Write("vesk.ini", nytest::LogFilesIn(m_dir.Path()));
        nytest::ClearLines();
    }
    ~LibvExTrafficTrace() override
    {
        // The monitor is ended first, so that it cannot run a cycle of its own meanwhile. The
        // settings are then written without the tracing section and one cycle reads them, which
        // switches tracing off for the next test.
        TrafficTraceShutDown();
        m_dir.Write("vesk.ini", nytest::LogFilesIn(m_dir.Path()));
        libv::TrafficTraceCycle();
        nytest::SetDebugLevel(0);
        nytest::CloseLogs();
    }

    void Settings(const std::string& trafficTrace)
    {
        // The file is replaced as a whole, so the log file settings have to be written again with
        // the section.
        m_dir.Write("vesk.ini", nytest::LogFilesIn(m_dir.Path()) + "[traffic_trace]\n" + trafficTrace);
    }

    testsupport::TempDir m_dir{"traffic"};
    testsupport::CurrentFolder m_here;
};

TEST_F(LibvExTrafficTrace, WithTracingOffTheReportDependsOnTheDebugLevel)
{
    // The cycle returns the period; without a traffic_trace section it is 600.
    EXPECT_EQ(libv::TrafficTraceCycle(), 600);
    TrafficTrace(1, 100, 1);
    EXPECT_TRUE(nytest::Lines().empty());
    // At debug level 0 the cycle wrote nothing. From level 1 the totals are reported even with
    // tracing off, and they are zero because the 100 bytes above were not counted.
    nytest::SetDebugLevel(1);
    libv::TrafficTraceCycle();
    EXPECT_THAT(nytest::TextsOf("devent"), ElementsAre("Traffic report:incoming<0>outgoing<0>"));
    EXPECT_TRUE(nytest::TextsOf("event").empty());
}

TEST_F(LibvExTrafficTrace, SumsAreReportedInAscendingOrderAndStartAgainEachCycle)
{
    Settings("enable=1\nperiod=2\n");
    // Tracing is switched on by a cycle that reads the settings, so one has to run before the
    // calls that are to be counted.
    EXPECT_EQ(libv::TrafficTraceCycle(), 2);
    EXPECT_THAT(nytest::TextsOf("devent"), ElementsAre("Traffic report:incoming<0>outgoing<0>"));
    // The arguments are identifier, bytes and direction, where 1 is incoming. Identifier 300 sums
    // to 10 + 20 = 30, and incoming to 30 + 5 + 0 = 35; outgoing is 4 + 1 = 5. Identifier 9 has a
    // sum of zero and gets no line.
    TrafficTrace(300, 10, 1);
    TrafficTrace(7, 5, 1);
    TrafficTrace(300, 20, 1);
    TrafficTrace(9, 0, 1);
    TrafficTrace(65535, 4, 0);
    TrafficTrace(2, 1, 0);
    nytest::ClearLines();
    libv::TrafficTraceCycle();
    EXPECT_THAT(nytest::TextsOf("devent"), ElementsAre("Traffic report:incoming<35>outgoing<5>"));
    EXPECT_THAT(nytest::TextsOf("event"), ElementsAre("I 7 5", "I 300 30", "O 2 1", "O 65535 4"));
    nytest::ClearLines();
    libv::TrafficTraceCycle();
    EXPECT_THAT(nytest::TextsOf("devent"), ElementsAre("Traffic report:incoming<0>outgoing<0>"));
    EXPECT_TRUE(nytest::TextsOf("event").empty());

    // Switched off: counted bytes are dropped and new ones not counted.
    TrafficTrace(1, 8, 1);
    Settings("enable=0\n");
    nytest::ClearLines();
    libv::TrafficTraceCycle();
    EXPECT_THAT(nytest::TextsOf("event"), ElementsAre("Traffic tracing disabled"));
    EXPECT_TRUE(nytest::TextsOf("devent").empty());
    // Sent while tracing is off, so the cycle that switches it on again reports zero.
    TrafficTrace(1, 8, 1);
    Settings("enable=1\n");
    nytest::ClearLines();
    libv::TrafficTraceCycle();
    EXPECT_THAT(nytest::TextsOf("devent"), ElementsAre("Traffic report:incoming<0>outgoing<0>"));
}

TEST_F(LibvExTrafficTrace, OneMonitorRunsFromInitToShutDown)
{
    Settings("enable=1\nperiod=0\n");
    TrafficTraceInit();
    // The second call finds the monitor running and must not start another, as the count of "TRAF"
    // threads shows.
    TrafficTraceInit();
    ASSERT_TRUE(nytest::WaitForLine("devent", "Traffic report:"));
    EXPECT_EQ(nytest::ThreadsNamed("TRAF"), 1);
    TrafficTraceShutDown();
    EXPECT_EQ(nytest::ThreadsNamedOnce("TRAF", 0), 0);
    nytest::ClearLines();
    // After a shutdown the monitor can be started again.
    TrafficTraceInit();
    ASSERT_TRUE(nytest::WaitForLine("devent", "Traffic report:"));
    EXPECT_EQ(nytest::ThreadsNamed("TRAF"), 1);
}

TEST_F(LibvExTrafficTrace, AStartThatFailedLeavesNoOneWaiting)
{
    // A settings file that cannot be read fails the first start ever.
    libv::ResetTrafficTraceForTests();
    std::filesystem::remove(m_dir / "vesk.ini");
    // A folder under the file's name makes reading the settings fail, where a missing file might
    // count as empty settings.
    std::filesystem::create_directory(m_dir / "vesk.ini");
    EXPECT_THROW(TrafficTraceInit(), std::runtime_error);
    EXPECT_EQ(nytest::ThreadsNamedOnce("TRAF", 0), 0);
    std::filesystem::remove(m_dir / "vesk.ini");
    Settings("enable=1\nperiod=1\n");
    // Started on another thread so that a start that never returns can be noticed after a bounded
    // time.
    auto later = std::async(std::launch::async, [] { TrafficTraceInit(); });
    const bool returned = later.wait_for(testsupport::EventBound) == std::future_status::ready;
    if (!returned)
        TrafficTraceShutDown(); // releases the waiting start, so that the test ends
    // The result is taken before the assertion, so the start has ended on either path and an
    // exception from it would surface here.
    later.get();
    ASSERT_TRUE(returned) << "a later start waited for the failed one";
    ASSERT_TRUE(nytest::WaitForLine("devent", "Traffic report:"));
    EXPECT_EQ(nytest::ThreadsNamed("TRAF"), 1);
}
} // namespace
