// A processor fault inside a monitor thread of the runtime: the process's crash handler writes the
// report and an owner-only dump that lists the monitor by its tag, and the process ends by the signal.

#include "RuntimeLogCapture.h"
#include "runtime/Thread.h"

#include "platform/CrashHandler.h"
#include "testsupport/Bounds.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <regex>
#include <string>

namespace
{
// Stores into a small made-up address, out of sight of the sanitizers, so that the processor faults.
__attribute__((noinline, no_sanitize("address", "undefined"))) void StoreThroughBadPointer()
{
    volatile int* bad = reinterpret_cast<volatile int*>(uintptr_t{16});
    *bad = 1;
}

class FaultingMonitor : public libv::Thread
{
public:
    ~FaultingMonitor() override { Stop(); }

protected:
    void Step() override { StoreThroughBadPointer(); }
};

[[noreturn]] void FaultInAMonitor(const testsupport::TempDir& dir)
{
    Platform::CrashSettings settings;
    settings.logPath = dir / "server.log";
    settings.dumpPrefix = dir / "server";
    Platform::InstallCrashHandler(settings);
    FaultingMonitor monitor;
    monitor.Start("MEMM");
    // The fault ends the process; a monitor that did not fault lets the child end normally.
    std::promise<void> never;
    never.get_future().wait_for(testsupport::EventBound);
    std::_Exit(0);
}

TEST(LibvExMonitorFaultDeathTest, AFaultInAMonitorIsReportedAndDumpedAndEndsTheProcess)
{
    const testsupport::TempDir dir("monitorfault");
    EXPECT_EXIT(FaultInAMonitor(dir), ::testing::KilledBySignal(SIGSEGV), "");
    const std::string log = dir.Read("server.log");
    EXPECT_THAT(log, ::testing::HasSubstr("Exception 0xC0000005 occurred at address 0x"));
    EXPECT_THAT(log, ::testing::HasSubstr("------------- Call stack (begin) ---------------"));
    EXPECT_THAT(log,
                ::testing::HasSubstr("[INFO] Process dump file has been saved [Path=" + dir / "server."));

    std::filesystem::path dump;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        if (entry.path().extension() == ".dmp")
            dump = entry.path();
    ASSERT_FALSE(dump.empty());
    struct stat info
    {
    };
    ASSERT_EQ(::stat(dump.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = testsupport::ReadFile(dump.string());
    EXPECT_THAT(text, ::testing::StartsWith("KESTRIN-DUMP 1\nsignal 11 "));
    // The dump lists the process's threads, the faulting monitor by its tag.
    EXPECT_TRUE(std::regex_search(text, std::regex("\nthread [0-9]+ MEMM\n"))) << text.substr(0, 2000);
}
} // namespace
