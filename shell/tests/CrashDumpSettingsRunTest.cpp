// The crash-dump settings and the dumps the real program reports at its start and for the user command
// "wer", and the system-information report it carries over from one run to the next.

#include "ProgramRunner.h"

#include "shell/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace shell_test
{
namespace
{
namespace fs = std::filesystem;

const std::string DumpKey = "Software\\Microsoft\\Windows\\Windows Error Reporting\\LocalDumps\\kestrin";

std::string Activated(const std::string& how, const std::string& type, const std::string& count,
                      const std::string& folder)
{
    return "[WER] " + how + " activated [DumpType='" + type + "', DumpCount='" + count + "', DumpFolder='" +
           folder + "']";
}

// Runs the program with the arguments to its end; the part of its log it wrote.
std::string LogOfRun(const ProgramFolder& folder, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment = {})
{
    const std::string log = folder / "gateway.log";
    const std::size_t before = testsupport::ReadFile(log).size();
    const Outcome outcome = RunProgram(folder, arguments, environment);
    EXPECT_TRUE(outcome.ended);
    const std::string text = testsupport::ReadFile(log);
    return text.substr(std::min(before, text.size()));
}

// Changes a stored value as an operator would, through the program's registry store.
void StoreDumpCount(const ProgramFolder& folder, uint32_t count)
{
    Library::Registry::SetStoreFolder(folder / "registry");
    {
        const Library::Registry::KeyPtr key =
            Library::Registry::OpenKeyPath(Library::Registry::RootKey::LocalMachine, DumpKey, false, true);
        ASSERT_TRUE(key);
        EXPECT_TRUE(Library::Registry::WriteDword(*key, "DumpCount", count));
    }
    Library::Registry::SetStoreFolder("");
}

void WriteFileOfSize(const std::string& path, std::size_t size)
{
    testsupport::WriteFile(path, std::string(size, 'd'));
}
} // namespace

TEST(CrashDumpSettingsRun, TheFirstStartActivatesTheSettingsLaterStartsReportThemAndWerWritesThemAgain)
{
    const ProgramFolder folder;
    WriteSettings(folder);
    const std::string programFolder = fs::canonical(folder.Dir().Path()).string();

    // A debug run whose kernel gives up still sets the dumps up, as the first step of its start.
    std::string log = LogOfRun(folder, {"debug"});
    // The store is empty on a first start: the settings are made, with the key above them, and that is
    // what the log says; nothing about the store is a warning.
    EXPECT_EQ(CountOf(log, "Windows Error Reporting"), 0) << log;
    EXPECT_EQ(CountOf(log, "Could not open subkey"), 0) << log;
    EXPECT_EQ(CountOf(log, Activated("Successfully", "2", "10", programFolder)), 1) << log;

    // The next start finds them, as an operator left them, and writes nothing.
    StoreDumpCount(folder, 3);
    log = LogOfRun(folder, {"debug"});
    EXPECT_EQ(CountOf(log, Activated("Already", "2", "3", programFolder)), 1) << log;
    EXPECT_EQ(CountOf(log, "LocalDumps"), 0) << log;
    EXPECT_EQ(CountOf(log, "[WER] Successfully"), 0);

    // "wer" (any case) writes them again, and says what it replaced.
    log = LogOfRun(folder, {"WER"});
    EXPECT_EQ(CountOf(log, Activated("Again", "2", "10", programFolder)), 1) << log;
    EXPECT_EQ(CountOf(log, "[WER] The dump settings are reset to the defaults [DumpCount='3'->'10']"), 1)
        << log;
    log = LogOfRun(folder, {"debug"});
    EXPECT_EQ(CountOf(log, Activated("Already", "2", "10", programFolder)), 1) << log;
    EXPECT_EQ(CountOf(log, "reset to the defaults"), 0) << log;
}

TEST(CrashDumpSettingsRun, TheDumpFolderSettingHasItsVariablesExpanded)
{
    const ProgramFolder folder;
    WriteSettings(folder);
    LogOfRun(folder, {"debug"});
    Library::Registry::SetStoreFolder(folder / "registry");
    {
        const Library::Registry::KeyPtr key =
            Library::Registry::OpenKeyPath(Library::Registry::RootKey::LocalMachine, DumpKey, false, true);
        ASSERT_TRUE(key);
        EXPECT_TRUE(Library::Registry::WriteExpandString(*key, "DumpFolder", "%KESTRIN_TEST_HOME%/dumps"));
    }
    Library::Registry::SetStoreFolder("");
    const std::string home = folder / "home";
    testsupport::WriteFile(home + "/dumps/kestrin.20240131120000.dmp", "x");

    const std::string log = LogOfRun(folder, {"debug"}, {{"KESTRIN_TEST_HOME", home}});
    EXPECT_EQ(CountOf(log, "[WER] Current module dump detected [Path='" + home +
                               "/dumps/kestrin.20240131120000.dmp'"),
              1)
        << log;
    EXPECT_EQ(CountOf(log, "cannot be used"), 0) << log;
    EXPECT_FALSE(fs::exists(folder / "%KESTRIN_TEST_HOME%"));
}

TEST(CrashDumpSettingsRun, OnlyThisProgramsDumpFilesAreReportedWithTheirTimeAndWholeMegabytes)
{
    const ProgramFolder folder;
    WriteSettings(folder);
    const std::string programFolder = fs::canonical(folder.Dir().Path()).string();
    WriteFileOfSize(folder / "kestrin.1234.dmp", 5767168);
    WriteFileOfSize(folder / "kestrin.20240131120000.dmp", 1048575);
    WriteFileOfSize(folder / "other.exe.99.dmp", 2097152);
    WriteFileOfSize(folder / "kestrin.1234.dmp.txt", 10);
    fs::create_directories(folder / "kestrin.old.dmp");
    // The time written is the file's, in UTC: 2024-01-31 12:00:00.250.
    const auto written = std::chrono::sys_days(std::chrono::year(2024) / 1 / 31) + std::chrono::hours(12) +
                         std::chrono::milliseconds(250);
    fs::last_write_time(folder / "kestrin.1234.dmp", std::chrono::file_clock::from_sys(written));

    // The system's report folders come first, each where its variable points; the settings' last.
    testsupport::WriteFile(folder / "local/CrashDumps/kestrin.7.dmp", "x");
    const std::string local = fs::canonical(folder / "local").string();
    const std::string log = LogOfRun(folder, {"wer"}, {{"LOCALAPPDATA", local}, {"PROGRAMDATA", ""}});

    const std::string detected = "[WER] Current module dump detected [Path='";
    EXPECT_EQ(CountOf(log, detected), 3) << log;
    const std::size_t system = log.find(detected + local + "/CrashDumps/kestrin.7.dmp'][CreationTime(UTC)='");
    const std::size_t big =
        log.find(detected + programFolder +
                 "/kestrin.1234.dmp'][CreationTime(UTC)='20240131-12:00:00.250'][Size(MB)=5]");
    const std::size_t small =
        log.find(detected + programFolder + "/kestrin.20240131120000.dmp'][CreationTime(UTC)='");
    ASSERT_NE(system, std::string::npos) << log;
    ASSERT_NE(big, std::string::npos) << log;
    ASSERT_NE(small, std::string::npos) << log;
    EXPECT_NE(log.find("[Size(MB)=0]", small), std::string::npos);
    EXPECT_LT(system, big);
    EXPECT_LT(big, small);
    EXPECT_LT(log.find("[WER] Successfully activated"), system);

    // The two missing WER folders of %LOCALAPPDATA% are named; %PROGRAMDATA% (empty) and
    // %ALLUSERSPROFILE% (unset) add none.
    EXPECT_EQ(CountOf(log, "[WER] Dump location folder '" + local + "/Microsoft/Windows/WER' is not exists."),
              1)
        << log;
    EXPECT_EQ(CountOf(log, "[WER] Dump location folder '" + local +
                               "/Microsoft/Windows/WER/ReportArchive' is not exists."),
              1);
    EXPECT_EQ(CountOf(log, "is not exists."), 2) << log;
}

TEST(CrashDumpSettingsRun, AStoreThatCannotHoldTheSettingsIsReportedAndTheDumpsAreStillSought)
{
    const std::string reporting =
        "registry/HKEY_LOCAL_MACHINE/Software/Microsoft/Windows/Windows Error Reporting";
    struct Case
    {
        const char* what;
        std::string blocker; // a file where the store needs a folder
        std::vector<std::string> lines;
        bool programFolderSought;
    };
    const Case cases[] = {
        {"no key above the settings",
         "registry/HKEY_LOCAL_MACHINE/Software",
         {"Could not create unexisting subkey 'Software' of path 'Software\\Microsoft\\Windows\\Windows "
          "Error "
          "Reporting' [Reason='(",
          "[WER] Could not activate [Reason='Registry key missing']"},
         false},
        {"settings that cannot be created",
         reporting + "/LocalDumps",
         {"Could not open subkey 'LocalDumps' of path 'LocalDumps\\kestrin' [Reason='(",
          "Could not create unexisting subkey 'LocalDumps' of path 'LocalDumps\\kestrin' [Reason='(",
          "[WER] Could not activate [Reason='Could not create registry key']"},
         false},
        {"settings that cannot be written again nor read",
         reporting + "/LocalDumps/kestrin/.values/x",
         {"Could not set registry key value 'DumpType=2' [Reason='(",
          "[WER] Could not activate [Reason='Could not reset registry key value']",
          "Could not get value of registry key 'DumpFolder' [Reason='(",
          "[WER] Again activated [DumpType='0', DumpCount='0', DumpFolder='']"},
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ProgramFolder folder;
        WriteSettings(folder);
        testsupport::WriteFile(folder / c.blocker, "");
        testsupport::WriteFile(folder / "local/CrashDumps/kestrin.7.dmp", "x");
        WriteFileOfSize(folder / "kestrin.8.dmp", 10);
        const std::string local = fs::canonical(folder / "local").string();
        const std::string log = LogOfRun(folder, {"wer"}, {{"LOCALAPPDATA", local}});
        std::size_t at = 0;
        for (const std::string& line : c.lines)
        {
            const std::size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << line << "\n" << log;
            at = found + line.size();
        }
        EXPECT_EQ(CountOf(log, "[WER] Could not activate"), 1) << log;
        EXPECT_EQ(CountOf(log, "Successfully activated"), 0);
        EXPECT_EQ(CountOf(log, "[Path='" + local + "/CrashDumps/kestrin.7.dmp']"), 1) << log;
        // A DumpFolder read as empty stands for the program's folder.
        EXPECT_EQ(CountOf(log, "[Path='kestrin.8.dmp']"), c.programFolderSought ? 1 : 0) << log;
    }
}

TEST(SystemInfoRun, TheReportIsCarriedOverWithANewSaveTimeUnlessTheArgumentNewIsGiven)
{
    const ProgramFolder folder;
    WriteSettings(folder);
    const std::string report =
        "<?xml version=\"1.0\"?>\n<SystemInfo SaveTime=\"20240131-15:04:05\">\n"
        "\t<Block name=\"b\">two</Block>\n\t<Block name=\"a\"><x/></Block>\n</SystemInfo>";
    const std::string path = folder.Dir().Write("data/systeminfo.xml", report);

    LogOfRun(folder, {"wer", "New"});
    EXPECT_EQ(testsupport::ReadFile(path), report);

    LogOfRun(folder, {"wer"});
    const std::string saved = testsupport::ReadFile(path);
    const std::regex layout(
        "<\\?xml version=\"1\\.0\"\\?>\n<SystemInfo SaveTime=\"\\d{8}-\\d{2}:\\d{2}:\\d{2}\">\n"
        "\t<Block name=\"a\">\n\t\t<x/>\n\t</Block>\n\t<Block name=\"b\">two</Block>\n"
        "</SystemInfo>");
    EXPECT_TRUE(std::regex_match(saved, layout)) << saved;
    EXPECT_EQ(saved.find("20240131-15:04:05"), std::string::npos);
    // Nothing is left beside it: the report was replaced in one step.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "data"), fs::directory_iterator()), 1);
}

TEST(SystemInfoRun, NoReportIsCreatedWhereNoneWas)
{
    const ProgramFolder folder;
    WriteSettings(folder);
    LogOfRun(folder, {"wer"});
    EXPECT_FALSE(fs::exists(folder / "data/systeminfo.xml"));
}
} // namespace shell_test
