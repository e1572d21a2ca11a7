// The event log's sinks: a function of the process, or the file a program run by a test is told of.

#include "platform/EventLog.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
TEST(PlatformEventLog, EventsReachTheSinkInsteadOfSyslog)
{
    std::vector<std::string> seen;
    Platform::SetEventLogSink([&seen](const std::string& ident, const std::vector<std::string>& strings)
                              { seen.push_back(ident + ": " + strings.at(0) + " / " + strings.at(1)); });
    Platform::ReportEvent("gw", {"gw error: 1063", "StartServiceCtrlDispatcher failed"});
    Platform::SetEventLogSink({});
    EXPECT_EQ(seen, std::vector<std::string>{"gw: gw error: 1063 / StartServiceCtrlDispatcher failed"});
}

TEST(PlatformEventLog, TheFileSinkAppendsOneLinePerEvent)
{
    const testsupport::TempDir dir("events");
    ::setenv("KESTRIN_EVENT_LOG_FILE", (dir / "events.txt").c_str(), 1);
    Platform::ReportEvent("gw", {"a", "b"});
    Platform::ReportEvent("gw2", {"c"});
    ::unsetenv("KESTRIN_EVENT_LOG_FILE");
    EXPECT_EQ(dir.Read("events.txt"), "gw | a | b\ngw2 | c\n");
}
} // namespace
