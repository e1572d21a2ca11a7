// A crash of the real program: the running gateway takes a fault signal, writes its report into its
// diagnostics log and its dump beside the program, and ends by that signal.

#include "ProgramRunner.h"

#include <gtest/gtest.h>

namespace shell_test
{
TEST(ProgramCrash, AFaultSignalLeavesTheReportInTheLogAndADumpBesideTheProgram)
{
    const ProgramFolder folder;
    WriteGatewayFixture(folder, FreePort());
    const std::string log = folder / "gateway.log";
    Child child(folder, {"debug"});
    ASSERT_TRUE(WaitForText(log, "[INFO] TS started succesfully.")) << testsupport::ReadFile(log);
    child.Signal(SIGSEGV);
    const Outcome& outcome = child.Wait(testsupport::EventBound);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.signal, SIGSEGV) << outcome.out << outcome.err;

    const std::string text = testsupport::ReadFile(log);
    const std::vector<std::string> order = {
        "Exception 0xC0000005 occurred at address 0x",
        // A signal sent by another process carries no faulting address.
        ") params: 0x00000000, 0x00000000\r\n",
        "------------- Module list (begin) ---------------\r\n",
        folder.Program() + " (",
        "------------- Call stack (begin) ---------------\r\n",
        "-------------- Call stack (end) ----------------\r\n",
        "\r\n------------- Process dump (begin) ---------------",
        "\r\n[INFO] Environment snapshot [ScheduledPath=" + folder.Dir().Path() + "][FreeSpace=",
        "\r\n[INFO] Process dump file has been saved [Path=" + folder.Program() + ".",
        ".dmp][Flags=0][Size(KB)=",
        "\r\n------------- Process dump (end) ---------------",
    };
    std::size_t at = text.find("[INFO] TS started succesfully.");
    for (const std::string& part : order)
    {
        const auto found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << text.substr(at == std::string::npos ? 0 : at);
        at = found + part.size();
    }

    int dumps = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Dir().Path()))
        if (entry.path().extension() == ".dmp")
        {
            ++dumps;
            EXPECT_EQ(entry.path().filename().string().rfind("kestrin.", 0), 0u);
            EXPECT_EQ(std::filesystem::status(entry.path()).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
    EXPECT_EQ(dumps, 1);
}
} // namespace shell_test
