// The verbs of the real program, each run from a temporary folder of its own.

#include "ProgramRunner.h"

#include "testsupport/IniText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace shell_test
{
namespace
{
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text)
    {
        if (c == '\n')
        {
            lines.push_back(line);
            line.clear();
        }
        else
            line += c;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// A settings file for a run that needs no gate data: its own log file, the agent off.
std::string WriteSettings(const ProgramFolder& folder, const std::string& name = "kestrin.ini",
                          const std::string& service = "")
{
    testsupport::IniText ini;
    if (!service.empty())
        ini.Section("Service").Key("name", service).Key("displayname", "Shell Test Gateway");
    ini.Section("Files").Key("LogFileName", folder / "gateway.log");
    ini.Section("ZBX").Key("Enabled", 0);
    return folder.Dir().Write(name, ini.Text());
}
} // namespace

TEST(ProgramVerbs, HelpPrintsTheUsageLinesAndAnEmptyLineWithoutSettings)
{
    const ProgramFolder folder;
    for (const char* verb : {"help", "/HELP", "-Help"})
    {
        const Outcome outcome = Run(folder, {verb});
        EXPECT_EQ(outcome.exitCode, 0) << verb;
        EXPECT_EQ(outcome.out, "-install [username{optional}]\n\tto install the service.\n"
                               "-remove\n\tto remove the service.\n"
                               "-rollout [servicename{optional}]\n\tto rollout minimal required set of configuration files.\n"
                               "-debug [param]...\n\tto run as a console app for debugging.\n"
                               "-v\n\tto show the module version.\n\n")
            << verb;
    }
    EXPECT_FALSE(folder.Dir().Exists("kestrin.ini"));
    EXPECT_FALSE(folder.Dir().Exists("logs"));
}

TEST(ProgramVerbs, VersionReadsTheRecordTheBuildPutIntoTheProgram)
{
    const ProgramFolder folder;
    const Outcome outcome = Run(folder, {"v"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, std::string("Version: ") + KESTRIN_VERSION_TEXT + "\n");
}

TEST(ProgramVerbs, RolloutWritesTheSettingsFileOnceAndLeavesAnEditedOneAlone)
{
    const ProgramFolder folder("gw1");
    const std::string path = folder / "gw1.ini";

    const Outcome first = Run(folder, {"rollout", "myservice"});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.out, "Rolling out default configuration files...\nWriting file '" + path + "'...ok.\n");
    const std::vector<std::string> lines = Lines(folder.Dir().Read("gw1.ini"));
    const std::vector<std::string> expected = {
        "[Service]", "name=myservice", "displayname=Vesk Kestrin Service", "",
        "[Files]", "LogDepth=5", "",
        "[Export]", "CsvDictFileName=<File name with securities>.csv", "",
        "[Firms]", "<FIRM CODE 1>=|<CLASS CODE 1>|", "",
        "[<FIRM CODE 1>]", "<TRADE ACCOUNT CODE 1>=|<CLASS CODE 1>|", "",
        "[Tags]", "<CLASS CODE 1>=|<TAG1>|", "",
        "[pt_connect_vesk]", "server_ip_address=<IP address of the VESK server>", "port=16100", "check_tmo=150", "",
        "[Classes]", "<CLASS CODE 1>=<Name of the .dsc file with class parameters>", "",
        "[CryptoProviders]", "inerto=1", "",
        "[CryptoProvidersSettings]", "CipherCryptoProvider=inerto", "",
        "[inerto]", "module=inerto_pr.dll", ""};
    EXPECT_EQ(lines, expected);

    folder.Dir().Write("gw1.ini", "[Service]\nname=edited\n");
    const Outcome second = Run(folder, {"rollout"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "Rolling out default configuration files...\nExisting file '" + path + "' will be left.\n");
    EXPECT_EQ(folder.Dir().Read("gw1.ini"), "[Service]\nname=edited\n");
}

TEST(ProgramVerbs, RolloutWithoutArgumentNamesTheServiceKestrin)
{
    const ProgramFolder folder;
    EXPECT_EQ(Run(folder, {"-rollout"}).exitCode, 0);
    const std::vector<std::string> lines = Lines(folder.Dir().Read("kestrin.ini"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "name=kestrin");
}

TEST(ProgramVerbs, RolloutReportsAFileItCannotWriteAndStillSucceeds)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    const ProgramFolder folder;
    ::chmod(folder.Dir().Path().c_str(), 0500);
    const Outcome outcome = Run(folder, {"rollout"});
    ::chmod(folder.Dir().Path().c_str(), 0700);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.out.find("Writing file '" + (folder / "kestrin.ini") + "'..."), std::string::npos);
    EXPECT_NE(outcome.out.find("FAILED.\n"), std::string::npos) << outcome.out;
}

TEST(ProgramVerbs, WithoutSettingsFileEveryOtherStartEndsAtOnceWithItsMessage)
{
    const ProgramFolder folder;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"debug"}, {"install"}, {"remove"}, {"parse"}, {}})
    {
        const Outcome outcome = Run(folder, arguments);
        EXPECT_EQ(outcome.exitCode, 1) << (arguments.empty() ? "" : arguments[0]);
        EXPECT_EQ(outcome.out, "[EXCEPTION] Main gateway ini-file not found. The gate service will be stopped...");
    }
}

TEST(ProgramVerbs, InstallAndRemoveUseTheUnitFolder)
{
    const ProgramFolder folder;
    WriteSettings(folder, "kestrin.ini", "shelltest");
    const std::string units = folder / "units";
    const std::map<std::string, std::string> env{{"KESTRIN_UNIT_DIR", units}};

    const Outcome installed = Run(folder, {"install"}, env);
    EXPECT_EQ(installed.exitCode, 0) << installed.out;
    EXPECT_NE(installed.out.find("Service start arguments: []"), std::string::npos) << installed.out;
    EXPECT_NE(installed.out.find("[SYSINFO] "), std::string::npos);
    EXPECT_NE(installed.out.find("Service 'Shell Test Gateway' is installed."), std::string::npos);
    const std::string unit = testsupport::ReadFile(units + "/shelltest.service");
    EXPECT_NE(unit.find("ExecStart=" + folder.Program() + "\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("Description=Shell Test Gateway\n"), std::string::npos);
    EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
    EXPECT_EQ(unit.find("User="), std::string::npos);

    const Outcome again = Run(folder, {"install"}, env);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.out.find("Could not execute service action 'Create' [reason=(1073):The specified service "
                             "already exists.]"),
              std::string::npos)
        << again.out;

    const Outcome removed = Run(folder, {"remove"}, env);
    EXPECT_EQ(removed.exitCode, 0) << removed.out;
    EXPECT_NE(removed.out.find("Could not execute service action 'ControlService' [reason=(1062):"), std::string::npos)
        << removed.out;
    EXPECT_NE(removed.out.find("Service 'Shell Test Gateway' is removed."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(units + "/shelltest.service"));
    EXPECT_FALSE(std::filesystem::exists(units + "/shelltest.service.state"));

    const Outcome missing = Run(folder, {"remove"}, env);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.out.find("Could not execute service action 'Open' [reason=(1060):"), std::string::npos);
}

TEST(ProgramVerbs, InstallRefusesAnAccountThatDoesNotExist)
{
    const ProgramFolder folder;
    WriteSettings(folder);
    const std::map<std::string, std::string> env{{"KESTRIN_UNIT_DIR", folder / "units"}};
    const Outcome outcome = Run(folder, {"install", "no-such-user-kestrin"}, env);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.out.find("Could not install service 'Display Name' [reason=(1057):"), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("Service start arguments: [no-such-user-kestrin]"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "units/Service.service"));
}

TEST(ProgramVerbs, InstallRefusesAServiceNameThatIsNoUnitName)
{
    const ProgramFolder folder;
    WriteSettings(folder, "kestrin.ini", "../escape");
    const std::map<std::string, std::string> env{{"KESTRIN_UNIT_DIR", folder / "units"}};
    const Outcome outcome = Run(folder, {"install"}, env);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.out.find("'Create' [reason=(123):"), std::string::npos) << outcome.out;
    EXPECT_FALSE(std::filesystem::exists(folder / "escape.service"));
}

TEST(ProgramVerbs, ServiceModeOutsideTheServiceManagerReportsTheFailedDispatcher)
{
    const ProgramFolder folder;
    WriteSettings(folder, "kestrin.ini", "shelltest");
    const std::string events = folder / "events.txt";
    const Outcome outcome = Run(folder, {}, {{"KESTRIN_UNIT_DIR", folder / "units"}, {"KESTRIN_EVENT_LOG_FILE", events}});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(testsupport::ReadFile(events), "shelltest | shelltest error: 1063 | StartServiceCtrlDispatcher failed\n");
}
} // namespace shell_test
