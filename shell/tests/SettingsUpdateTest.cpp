// The user command "update" through the real program: the settings of an older installation are
// converted (the old password-store module of the old name removed, the file backed up and marked), the
// gateway then starts on them and publishes to the simulator; a file that is no settings file is refused
// untouched.

#include "ProgramRunner.h"
#include "SimulatorLedgers.h"

#include "tsim/DataLedger.h"
#include "tsim/DataSummary.h"
#include "tsim/Tsim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace shell_test
{
namespace
{
// The folders under old_version.
std::vector<std::string> BackupFolders(const ProgramFolder& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "old_version", ec))
        names.push_back(entry.path().filename().string());
    return names;
}
} // namespace

TEST(SettingsUpdate, AnOldInstallationIsConvertedAndTheGatewayPublishesOnIt)
{
    tsim::Server server(LedgerOptions());
    ASSERT_TRUE(server.Listening());

    const ProgramFolder folder;
    WriteGatewayFixture(folder, server.Port());
    const std::string settings = folder.Dir().Read("kestrin.ini");
    const std::string log = folder / "gateway.log";

    // From 2.6.5 no step is newer than the files: nothing is backed up or changed.
    Outcome outcome = RunProgram(folder, {"update", "fromversion", "2.6.5"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    EXPECT_EQ(folder.Dir().Read("kestrin.ini"), settings);
    EXPECT_FALSE(folder.Dir().Exists("old_version"));
    EXPECT_EQ(CountOf(testsupport::ReadFile(log), "[WARNING] No updaters needs to update any file."), 1);

    // An installation older than 2.6.0 still has the password-store module beside the program.
    folder.Dir().Write("rz.dll", "old module");
    outcome = RunProgram(folder, {"update", "FromVersion", "2.5.0"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    EXPECT_FALSE(folder.Dir().Exists("rz.dll"));
    const std::vector<std::string> backups = BackupFolders(folder);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].size(), std::string("20240115093005_conv").size()) << backups[0];
    EXPECT_EQ(folder.Dir().Read("old_version/" + backups[0] + "/kestrin.ini"), settings);
    EXPECT_EQ(folder.Dir().Read("old_version/" + backups[0] + "/rz.dll"), "old module");
    const std::string converted = folder.Dir().Read("kestrin.ini");
    EXPECT_EQ(converted.rfind(";Kestrin updated to 2.6.0 version. Conversion time: ", 0), 0u) << converted;
    EXPECT_EQ(converted.substr(converted.find('\n') + 1), settings);
    const std::string text = testsupport::ReadFile(log);
    EXPECT_EQ(CountOf(text, "[UPD][INFO] Applying of updater [Kestrin 2.6.0]"), 1) << text;
    EXPECT_EQ(CountOf(text, "[UPD][INFO] Conversion of settings has been successfully completed!"), 2)
        << text;

    // The gateway runs on the converted settings.
    Child child(folder, {"debug"});
    const std::shared_ptr<tsim::Session> session = server.WaitSession(testsupport::EventBound);
    ASSERT_TRUE(session);
    tsim::DataLedger* ledger = LedgerOf(*session);
    ASSERT_NE(ledger, nullptr);
    ASSERT_TRUE(ledger->WaitUntil([](const tsim::DataLedger::State& s)
                                  { return s.toEndOfInitial.has_value(); },
                                  testsupport::EventBound))
        << tsim::DataSummary(server);
    EXPECT_TRUE(ledger->Snapshot().faults.empty()) << ledger->Snapshot().faults.front();
    EXPECT_EQ(ledger->Count("N_ZELF_SEC_DESC_EX7"), 5u);
    child.Signal(SIGINT);
    const Outcome& stopped = child.Wait(testsupport::EventBound);
    ASSERT_TRUE(stopped.ended);
    EXPECT_EQ(stopped.exitCode, 0) << stopped.out << stopped.err;
    EXPECT_EQ(CountOf(testsupport::ReadFile(log), "[INFO] TS started succesfully."), 1);
}

TEST(SettingsUpdate, ASettingsFileThatDoesNotParseIsRefusedUntouched)
{
    const ProgramFolder folder;
    const std::string settings = WriteSettings(folder);
    testsupport::WriteFile(settings, folder.Dir().Read("kestrin.ini") + "[Files\n");
    const std::string before = folder.Dir().Read("kestrin.ini");
    folder.Dir().Write("rz.dll", "old module");

    const Outcome outcome = RunProgram(folder, {"update", "fromversion", "2.5.0"});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out << outcome.err;
    EXPECT_EQ(folder.Dir().Read("kestrin.ini"), before);
    EXPECT_EQ(folder.Dir().Read("rz.dll"), "old module");
    EXPECT_FALSE(folder.Dir().Exists("old_version"));
    const std::string text = testsupport::ReadFile(folder / "gateway.log");
    EXPECT_EQ(CountOf(text, "[UPD][ERROR] File [" + settings + "] line 5 is "), 1) << text;
    EXPECT_EQ(CountOf(text, "[UPD][ERROR] Couldn't convert settings."), 1);
}
} // namespace shell_test
