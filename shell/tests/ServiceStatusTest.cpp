// The service host and the kernel service inside the test process: the states and check points a
// service run reports, and the failures of the start and the stop that reach the diagnostics log.

#include "shell/KernelService.h"
#include "shell/Service.h"

#include "Containers/GlobalData.h"
#include "Containers/KernelTS.h"
#include "Kernel/Creator.h"
#include "Kernel/KernelManager.h"
#include "Kernel/ScheduleControl.h"
#include "platform/Program.h"
#include "platform/ServiceHost.h"
#include "platform/StopSignals.h"
#include "testsupport/IniText.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// A service whose start and stop write down the state the running service has reported so far.
class StatusRecorder final : public Library::Srv::Service
{
public:
    StatusRecorder(const std::string& settingsPath, Platform::ServiceDatabase database)
        : Service(settingsPath), m_database(std::move(database))
    {
    }

    bool service_start(const Library::Srv::CommandLine&) override
    {
        Note();
        ReportStatus(Library::Srv::ServiceState::Running, std::nullopt);
        Note();
        service_stop();
        return true;
    }
    void service_stop() override
    {
        ReportStatus(Library::Srv::ServiceState::StopPending, std::nullopt);
        Note();
        ReportStatus(Library::Srv::ServiceState::Stopped, std::nullopt);
        Note();
    }

    // "<state>/<check point>" in reporting order.
    std::vector<std::string> seen;

private:
    void Note()
    {
        Platform::ServiceRecord record;
        EXPECT_EQ(m_database.Open(GetServiceName(), record), Platform::ServiceOk);
        seen.push_back(std::to_string(static_cast<uint32_t>(record.state)) + "/" +
                       std::to_string(record.checkPoint));
    }

    Platform::ServiceDatabase m_database;
};

TEST(ServiceStatusReports, OneRunReportsCheckPointsOneAndTwo)
{
    testsupport::LogCapture::Start();
    const testsupport::TempDir dir("status");
    const std::string units = dir / "units";
    const std::string runtime = dir / "run";
    const std::string settings = testsupport::IniText()
                                     .Section("Service")
                                     .Key("name", "cptest")
                                     .Key("unitfolder", units)
                                     .WriteTo(dir, "cptest.ini");
    Platform::ServiceDatabase database(units, runtime);
    Platform::ServiceRecord installed;
    installed.name = "cptest";
    installed.binaryPath = Platform::ProgramPath();
    ASSERT_EQ(database.Create(installed), Platform::ServiceOk);

    // As systemd starts the service: this very process is the one it ran.
    ::setenv("SYSTEMD_EXEC_PID", std::to_string(::getpid()).c_str(), 1);
    ::setenv("KESTRIN_RUNTIME_DIR", runtime.c_str(), 1);
    Platform::BlockStopSignals();
    {
        StatusRecorder service(settings, database);
        EXPECT_TRUE(service.RunAsService());
        // Start pending 2 with check point 1, running 4, stop pending 3 with check point 2, stopped 1.
        EXPECT_EQ(service.seen, (std::vector<std::string>{"2/1", "4/0", "3/2", "1/0"}));
        EXPECT_EQ(service.ExitCode(), 0);
    }
    Platform::UnblockStopSignals();
    ::unsetenv("SYSTEMD_EXEC_PID");
    ::unsetenv("KESTRIN_RUNTIME_DIR");
    Platform::ServiceRecord after;
    ASSERT_EQ(database.Open("cptest", after), Platform::ServiceOk);
    EXPECT_EQ(after.pid, 0);
}

// A service that only reads its settings.
class SettingsOnly final : public Library::Srv::Service
{
public:
    using Service::Service;
    bool service_start(const Library::Srv::CommandLine&) override { return true; }
    void service_stop() override {}
};

// The wait of "remove" for a stopping service is at most an hour: outside 0..3600 seconds (-1 would wrap
// to a wait that ends at once, 4294967297 to one second) it takes its default of 30, with a warning
// naming the file, section, key and range.
TEST(ServiceSettings, AStopWaitOutOfRangeTakesItsDefaultWithAWarning)
{
    testsupport::LogCapture::Start();
    const testsupport::TempDir dir("stopwait");
    struct Case
    {
        const char* value;
        const char* warning; // empty when the value is taken
    };
    const Case cases[] = {
        {"0", ""},
        {"3600", ""},
        {"3601", ": [Service] stopwait=3601 is outside 0..3600; 30 used"},
        {"-1", ": [Service] stopwait=-1 is outside 0..3600; 30 used"},
        {"4294967297", ": [Service] stopwait=4294967297 is outside 0..3600; 30 used"},
        {"1m", ": [Service] stopwait=1m is not a number in 0..3600; 30 used"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        const std::string settings =
            testsupport::IniText().Section("Service").Key("stopwait", c.value).WriteTo(dir, "sw.ini");
        const testsupport::LogWatch log;
        {
            const SettingsOnly service(settings);
        }
        const std::string text = log.Text();
        if (c.warning[0] == '\0')
            EXPECT_EQ(testsupport::CountOf(text, "[WARNING]"), 0) << text;
        else
            EXPECT_EQ(testsupport::CountOf(text, "[WARNING] " + settings + c.warning), 1) << text;
    }
}

// A factory whose kernel manager cannot be made.
class BrokenFactory final : public TS::CCreator
{
public:
    std::unique_ptr<TS::CGlobalData> CreateGlobalData(const std::string&, const std::string&,
                                                      const std::string&, bool,
                                                      const std::vector<std::string>&) override
    {
        return nullptr;
    }
    std::unique_ptr<TS::CTSManager> CreateTSManager(const std::string&, const std::string&, bool,
                                                    const std::vector<std::string>&) override
    {
        throw std::runtime_error("factory broken");
    }
    std::unique_ptr<TS::Kernel::CKernelTS> CreateKernel(TS::CGlobalData&) override { return nullptr; }
    std::unique_ptr<TS::Kernel::IScheduleController> CreateScheduleController(TS::CGlobalData&) override
    {
        return nullptr;
    }
};

TEST(KernelServiceFailures, ExceptionsOfTheStartAndTheStopAreReportedOnce)
{
    testsupport::LogCapture::Start();
    const testsupport::TempDir dir("kernel-service");
    const std::string settings = testsupport::IniText().Section("Service").WriteTo(dir, "ks.ini");
    const testsupport::LogWatch log;
    int shutdowns = 0;
    {
        TS::Kernel::MonitoringAgent agent;
        agent.isEnabled = [] { return true; };
        agent.shutdown = [&shutdowns]
        {
            ++shutdowns;
            throw std::runtime_error("agent stuck");
        };
        TS::Kernel::CKernelService service("ks", settings, std::make_unique<BrokenFactory>(), agent);
        const char* const argv[] = {"ks", nullptr};
        EXPECT_FALSE(service.RunInProcess(Library::Srv::CommandLine{1, argv}));
        service.service_stop(); // a later stop finds the shutdown done
    }
    // The destructor's shutdown is done as well: the failed one is not run again.
    EXPECT_EQ(shutdowns, 1);
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, "General exception caught [method='TS::Kernel::CKernelService::"
                                         "service_start', desc='factory broken']"),
              1)
        << text;
    EXPECT_EQ(testsupport::CountOf(text, "General exception caught [method='TS::Kernel::CKernelService::"
                                         "service_stop', desc='agent stuck']"),
              1)
        << text;
}
} // namespace
