// The real program with a settings file it cannot use: over the limit, in UTF-16, of binary bytes, or
// one its account may not read. Each start ends as for a missing file, and says why where the operator
// looks: standard error, the event log and the diagnostics log.

#include "ProgramRunner.h"

#include "common/SettingsFileLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace shell_test
{
namespace
{
// The settings text as UTF-16LE with its byte-order mark, as an editor saves "Unicode".
std::string Utf16(const std::string& text)
{
    std::string wide = "\xFF\xFE";
    for (const char c : text)
        wide += std::string{c, '\0'};
    return wide;
}

// What a refused start says of the settings file.
std::string Refusal(const std::string& path, const std::string& reason)
{
    return "[EXCEPTION] Main gateway ini-file '" + path + "' " + reason +
           ". The gate service will be stopped...";
}

// The settings text of the folder's gateway (WriteSettings), read back.
std::string SettingsText(const ProgramFolder& folder)
{
    return testsupport::ReadFile(WriteSettings(folder, "kestrin.ini", "shelltest"));
}
} // namespace

TEST(UnusableSettingsFile, EveryStartEndsWithOneAndTheReasonWhereverTheOperatorLooks)
{
    const struct
    {
        const char* name;
        std::function<void(const ProgramFolder&, const std::string& path)> make;
        std::string reason;
    } cases[] = {
        {"over the limit",
         [](const ProgramFolder&, const std::string& path)
         { std::filesystem::resize_file(path, common::SettingsFileLimit + 1); },
         "holds 16777217 bytes, more than the 16777216 a settings file may hold"},
        {"UTF-16",
         [](const ProgramFolder& f, const std::string& path)
         { testsupport::WriteFile(path, Utf16(SettingsText(f))); },
         "is UTF-16 text (it begins with the bytes ff fe): save it as Windows-1251 or UTF-8 text"},
        {"binary",
         [](const ProgramFolder&, const std::string& path)
         {
             testsupport::WriteFile(path, std::string("\x7F"
                                                      "ELF\x02\x01\x01\0\0\0[Service]\nname=x\n",
                                                      28));
         },
         "is no text: it holds a zero byte at offset 7"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ProgramFolder folder;
        const std::string path = folder / "kestrin.ini";
        SettingsText(folder);
        c.make(folder, path);
        const std::string events = folder / "events.txt";
        const std::map<std::string, std::string> environment{{"KESTRIN_UNIT_DIR", folder / "units"},
                                                             {"KESTRIN_RUNTIME_DIR", folder / "run"},
                                                             {"KESTRIN_EVENT_LOG_FILE", events}};
        const std::string text = Refusal(path, c.reason);
        // The console run, a user command, and the service as systemd starts it.
        const struct
        {
            const char* name;
            std::vector<std::string> arguments;
            std::vector<std::string> launcher;
        } starts[] = {
            {"debug", {"debug"}, {}},
            {"update", {"update", "fromversion", "4.0.0"}, {}},
            {"service", {}, SystemdLauncher()},
        };
        int count = 0;
        for (const auto& start : starts)
        {
            SCOPED_TRACE(start.name);
            ++count;
            const Outcome outcome = RunProgram(folder, start.arguments, environment, start.launcher);
            EXPECT_EQ(outcome.exitCode, 1);
            EXPECT_EQ(outcome.err, text + "\n");
            EXPECT_EQ(outcome.out, "");
            // The service name is not guessed ("Service"): the event log hears the program's name.
            EXPECT_EQ(CountOf(testsupport::ReadFile(events), "kestrin | " + text + "\n"), count)
                << testsupport::ReadFile(events);
            // The settings' log cannot be known: the default one beside the program gets it, appended.
            const std::string log = testsupport::ReadFile(folder / "logs/kestrin.log");
            EXPECT_EQ(CountOf(log, "><E>(000): " + text + "\r\n"), count) << log;
            EXPECT_EQ(CountOf(log, "TS Manager"), 0) << log;
        }
        EXPECT_EQ(testsupport::ReadFile(events).find("Not installed"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(folder / "gateway.log"));
    }
}

TEST(UnusableSettingsFile, OneTheAccountMayNotReadEndsTheStartAtOnceWithTheSystemsReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making an account to run the program under needs root";
    const std::string name = ServiceAccount();
    ASSERT_FALSE(name.empty()) << "the account could not be made";
    const passwd account = *::getpwnam(name.c_str());
    // The account runs its own copy of the program: the build tree may lie where only its owner may enter.
    const ProgramFolder folder{ProgramFolder::OwnCopy{}};
    if (const std::string closed = ClosedParent(folder.Dir().Path()); !closed.empty())
        GTEST_SKIP() << "the account cannot pass through " << closed
                     << " to reach its copy of the program (set TMPDIR to a folder others may enter)";
    const std::string path = WriteSettings(folder, "kestrin.ini", "shelltest");
    // Another account's settings, mode 0600, in a folder the account owns.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    GiveTo(folder.Dir().Path(), account, 0755);
    const std::string events = folder / "events.txt";

    const auto began = std::chrono::steady_clock::now();
    Child child(folder, {"debug"},
                {{"LD_LIBRARY_PATH", folder.LibraryPath()}, {"KESTRIN_EVENT_LOG_FILE", events}},
                AsAccount(name));
    const Outcome& outcome = child.Wait();
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 1);
    // No wait for a file that is "not written yet": a right does not come with time.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8));
    const std::string text = Refusal(path, "cannot be read: Permission denied");
    EXPECT_EQ(outcome.err, text + "\n");
    EXPECT_EQ(testsupport::ReadFile(events), "kestrin | " + text + "\n");
    const std::string log = testsupport::ReadFile(folder / "logs/kestrin.log");
    EXPECT_EQ(CountOf(log, "><E>(000): " + text + "\r\n"), 1) << log;
    EXPECT_EQ(CountOf(log, "Unable reading configuration file"), 0) << log;
}

TEST(UnusableSettingsFile, AFailedConsoleStartSaysWhereTheLogIsAndWhyAndEscapesItsArguments)
{
    // No securities file: the kernel gives up at once. One argument carries a forged log line.
    const ProgramFolder folder;
    WriteSettings(folder, "kestrin.ini", "shelltest");
    const std::string forged = "x\r\n01 Jan 24 00:00:00.000<tid=00001><E>(000): FORGED";
    const Outcome outcome = RunProgram(folder, {"debug", forged});
    EXPECT_EQ(outcome.exitCode, 1);
    const std::string log = folder / "gateway.log";
    const std::string text = testsupport::ReadFile(log);
    // At the start, where the log is; at the failure, its reason (the log's error lines) and the log.
    EXPECT_EQ(outcome.err.rfind("Debugging service 'Shell Test Gateway': the log is " + log +
                                    "; Ctrl+C stops it.\nThe gateway did not start:\n  ",
                                0),
              0u)
        << outcome.err;
    EXPECT_NE(outcome.err.find("\n  Gateway initialization failed.\n"), std::string::npos)
        << outcome.err << text;
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - log.size() - 13), "The log is " + log + ".\n")
        << outcome.err;
    // Each error line shown is one of the log's.
    for (std::size_t at = outcome.err.find("\n  "); at != std::string::npos;
         at = outcome.err.find("\n  ", at + 1))
    {
        const std::string line = outcome.err.substr(at + 3, outcome.err.find('\n', at + 1) - at - 3);
        EXPECT_NE(text.find("><E>(", 0), std::string::npos);
        EXPECT_NE(text.find("): " + line + "\r\n"), std::string::npos) << line;
    }

    // The argument reaches the log on one line, escaped; no line of the log is the forged one.
    EXPECT_EQ(
        CountOf(text, "Service start arguments: [x\\r\\n01 Jan 24 00:00:00.000<tid=00001><E>(000): FORGED]"),
        1)
        << text;
    EXPECT_EQ(CountOf(text, "\n01 Jan 24 00:00:00.000"), 0) << text;
    EXPECT_EQ(outcome.err.find("FORGED"), std::string::npos) << outcome.err;
}
} // namespace shell_test
