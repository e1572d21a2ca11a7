// "install", "remove" and the service run of the real program, against a unit folder of the test.

#include "ProgramRunner.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace shell_test
{
TEST(ServiceVerbs, InstallAndRemoveUseTheUnitFolder)
{
    const ProgramFolder folder;
    WriteSettings(folder, "kestrin.ini", "shelltest");
    const std::string units = folder / "units";
    const std::map<std::string, std::string> env{{"KESTRIN_UNIT_DIR", units}};

    const Outcome installed = RunProgram(folder, {"install"}, env);
    EXPECT_EQ(installed.exitCode, 0) << installed.out;
    EXPECT_NE(installed.out.find("Service start arguments: []"), std::string::npos) << installed.out;
    EXPECT_NE(installed.out.find("[SYSINFO] "), std::string::npos);
    EXPECT_NE(installed.out.find("Service 'Shell Test Gateway' is installed."), std::string::npos);
    const std::string unit = testsupport::ReadFile(units + "/shelltest.service");
    EXPECT_NE(unit.find("ExecStart=" + folder.Program() + "\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("Description=Shell Test Gateway\n"), std::string::npos);
    EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
    EXPECT_EQ(unit.find("User="), std::string::npos);

    const Outcome again = RunProgram(folder, {"install"}, env);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.out.find("Could not execute service action 'Create' [reason=(1073):The specified service "
                             "already exists.]"),
              std::string::npos)
        << again.out;

    const Outcome removed = RunProgram(folder, {"remove"}, env);
    EXPECT_EQ(removed.exitCode, 0) << removed.out;
    EXPECT_NE(removed.out.find("Could not execute service action 'ControlService' [reason=(1062):"),
              std::string::npos)
        << removed.out;
    EXPECT_NE(removed.out.find("Service 'Shell Test Gateway' is removed."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(units + "/shelltest.service"));
    EXPECT_FALSE(std::filesystem::exists(units + "/shelltest.service.state"));

    const Outcome missing = RunProgram(folder, {"remove"}, env);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.out.find("Could not execute service action 'Open' [reason=(1060):"), std::string::npos);
}

TEST(ServiceVerbs, InstallRefusesAnAccountThatDoesNotExist)
{
    const ProgramFolder folder;
    WriteSettings(folder);
    const std::map<std::string, std::string> env{{"KESTRIN_UNIT_DIR", folder / "units"}};
    const Outcome outcome = RunProgram(folder, {"install", "no-such-user-kestrin"}, env);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.out.find("Could not install service 'Display Name' [reason=(1057):"), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("Service start arguments: [no-such-user-kestrin]"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "units/Service.service"));
}

TEST(ServiceVerbs, InstallRefusesAServiceNameThatIsNoUnitName)
{
    const ProgramFolder folder;
    WriteSettings(folder, "kestrin.ini", "../escape");
    const std::map<std::string, std::string> env{{"KESTRIN_UNIT_DIR", folder / "units"}};
    const Outcome outcome = RunProgram(folder, {"install"}, env);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.out.find("'Create' [reason=(123):"), std::string::npos) << outcome.out;
    EXPECT_FALSE(std::filesystem::exists(folder / "escape.service"));
}

TEST(ServiceVerbs, ServiceModeOutsideTheServiceManagerReportsTheFailedDispatcher)
{
    const ProgramFolder folder;
    WriteSettings(folder, "kestrin.ini", "shelltest");
    const std::string events = folder / "events.txt";
    const Outcome outcome =
        RunProgram(folder, {}, {{"KESTRIN_UNIT_DIR", folder / "units"}, {"KESTRIN_EVENT_LOG_FILE", events}});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(testsupport::ReadFile(events),
              "shelltest | shelltest error: 1063 | StartServiceCtrlDispatcher failed\n");
}
} // namespace shell_test
