// A crash of the real program: the running gateway takes a fault signal, writes its report into its
// diagnostics log and its dump beside the program (or where its dump settings say, the folder keeping
// as many dumps as they say), and ends by that signal.

#include "ProgramRunner.h"

#include "shell/Registry.h"

#include "testsupport/Sanitizers.h"
#include "testsupport/TempDir.h"

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <set>
#include <string>

namespace shell_test
{
namespace
{
// Runs the folder's gateway until it has started, sends it a fault signal and answers its diagnostics
// log once it has ended; none (with the failure reported) when it does not start or does not end, and a
// failure when it ends otherwise than by that signal.
std::optional<std::string> CrashedGatewayLog(const ProgramFolder& folder)
{
    const std::string log = folder / "gateway.log";
    Child child(folder, {"debug"});
    if (!WaitForText(log, "[INFO] TS started succesfully."))
    {
        ADD_FAILURE() << "the gateway did not start: " << testsupport::ReadFile(log);
        return std::nullopt;
    }
    // To the main thread, whose stack holds the program's own frames: a signal to the process may land on
    // a helper thread of the C library (a timer's), whose stack holds none.
    ::syscall(SYS_tgkill, child.Pid(), child.Pid(), SIGSEGV);
    const Outcome& outcome = child.Wait(testsupport::EventBound);
    if (!outcome.ended)
    {
        ADD_FAILURE() << "the gateway did not end";
        return std::nullopt;
    }
    EXPECT_EQ(outcome.signal, SIGSEGV) << outcome.out << outcome.err;
    return testsupport::ReadFile(log);
}

// The fault handler lists the modules from the loader's own list without its locks (a fault may come in
// the middle of a load), and the portal's thread loads the crypto providers while the gateway starts: the
// sanitizer, which cannot see the loader's locking, takes those entries for another thread's unordered
// writes and ends the program with its report instead of the fault.
[[maybe_unused]] constexpr const char* LoaderListUnderThreadSanitizer =
    "it cannot see the loader's locking around the module list the fault handler reads";
} // namespace
TEST(ProgramCrash, AFaultSignalLeavesTheReportInTheLogAndADumpBesideTheProgram)
{
    TESTSUPPORT_SKIP_UNDER_THREAD_SANITIZER(LoaderListUnderThreadSanitizer);
    const ProgramFolder folder;
    WriteGatewayFixture(folder, FreePort());
    const std::optional<std::string> crashed = CrashedGatewayLog(folder);
    ASSERT_TRUE(crashed.has_value());
    const std::string& text = *crashed;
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

    // The program's own functions are named in its frames, not only the exported ones of the libraries.
    const std::string stack = text.substr(text.find("------------- Call stack (begin)"));
    const std::string ownFrame = "[Module=" + folder.Program() + "][Source=";
    std::size_t named = 0;
    for (auto frame = stack.find(ownFrame); frame != std::string::npos;
         frame = stack.find(ownFrame, frame + 1))
        if (stack.compare(stack.find("][Func=\"", frame), 9, "][Func=\"\"") != 0)
            ++named;
    EXPECT_GT(named, 0u) << stack.substr(0, stack.find("Call stack (end)"));
    // They carry their source file and line from the program's line tables, and demangled names: some
    // frame of the program's own sources shows both.
    const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    const std::string program = std::regex_replace(folder.Program(), special, R"(\$&)");
    const std::regex ownSourceFrame(
        "\\[Module=" + program +
        "\\]\\[Source=[^\\]]*/(platform|foundation|TARVEX|gate|shell|monitoring)/"
        "[^\\]]*\\.cpp:[1-9][0-9]*\\]\\[Func=\"[A-Za-z_][A-Za-z0-9_]*::[^\"]*\\(");
    EXPECT_TRUE(std::regex_search(stack.substr(0, stack.find("Call stack (end)")), ownSourceFrame))
        << stack.substr(0, stack.find("Call stack (end)"));

    int dumps = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Dir().Path()))
        if (entry.path().extension() == ".dmp")
        {
            // A signal sent to a thread (SI_TKILL): the head names its sender, not an address.
            const std::string head = testsupport::ReadFile(entry.path().string()).substr(0, 200);
            EXPECT_NE(head.find("signal 11 code -6 sender " + std::to_string(::getpid()) + " uid "),
                      std::string::npos)
                << head;
            ++dumps;
            EXPECT_EQ(entry.path().filename().string().rfind("kestrin.", 0), 0u);
            EXPECT_EQ(std::filesystem::status(entry.path()).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
    EXPECT_EQ(dumps, 1);
}

TEST(ProgramCrash, AProgramBuiltAsTheShippedOneNamesTheSourceLinesOfItsFrames)
{
    // Compiled with the flags make build gives the program (optimised, line tables, no frame pointers
    // and no sanitizers in its own code): the frame of its own faulting function names its source line.
    const testsupport::TempDir dir("shipped");
    std::string program = SHIPPED_CRASH_PROGRAM;
    std::string folder = dir.Path();
    char* argv[] = {program.data(), folder.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string text = dir.Read("crash.log");
    const std::string stack = text.substr(0, text.find("Call stack (end)"));
    const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    const std::string module = std::regex_replace(program, special, R"(\$&)");
    const std::regex ownFrame(
        "\\[Module=" + module +
        "\\]\\[Source=/[^\\]]*/shell/tests/programs/ShippedCrashProgram\\.cpp:[1-9][0-9]*\\]"
        "\\[Func=\"[^\"]*StoreThroughBadPointer");
    EXPECT_TRUE(std::regex_search(stack, ownFrame)) << text;
}

namespace
{
namespace fs = std::filesystem;

// Stores the dump settings as an operator would, through the program's registry store.
void StoreDumpSettings(const ProgramFolder& folder, uint32_t type, uint32_t count,
                       const std::string& dumpFolder)
{
    Library::Registry::SetStoreFolder(folder / "registry");
    {
        const Library::Registry::KeyPtr key = Library::Registry::OpenKeyPath(
            Library::Registry::RootKey::LocalMachine,
            "Software\\Microsoft\\Windows\\Windows Error Reporting\\LocalDumps\\kestrin", true, true);
        ASSERT_TRUE(key);
        EXPECT_TRUE(Library::Registry::WriteDword(*key, "DumpType", type));
        EXPECT_TRUE(Library::Registry::WriteDword(*key, "DumpCount", count));
        EXPECT_TRUE(Library::Registry::WriteExpandString(*key, "DumpFolder", dumpFolder));
    }
    Library::Registry::SetStoreFolder("");
}

std::set<std::string> FilesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

fs::perms RightsOf(const std::string& path)
{
    return fs::status(path).permissions() & fs::perms::all;
}
} // namespace

// The dump goes into the settings' folder (made owner-only when missing), which keeps DumpCount dumps of
// the program: the oldest go, other files and folders stay. A DumpType other than a full dump keeps the dump
// small although the settings file asks for full ones.
TEST(ProgramCrash, TheDumpSettingsChooseTheFolderHowManyDumpsItKeepsAndTheirKind)
{
    TESTSUPPORT_SKIP_UNDER_THREAD_SANITIZER(LoaderListUnderThreadSanitizer);
    struct Case
    {
        const char* folder;
        bool exists;
        uint32_t type, count;
        std::set<std::string> old;  // files in the folder before the crash
        std::set<std::string> kept; // of those, the ones left after it
        const char* deleted;        // the one deleted, or null
        const char* lookalike;      // a folder named like an older dump, or null
    };
    const Case cases[] = {
        {"dumps",
         true,
         2,
         2,
         {"kestrin.20200101000000.dmp", "kestrin.20210101000000.dmp", "other.20190101000000.dmp",
          "kestrin.old.dmp"},
         {"kestrin.20210101000000.dmp", "other.20190101000000.dmp", "kestrin.old.dmp"},
         "kestrin.20200101000000.dmp",
         "kestrin.20190601000000.dmp"},
        {"made/dumps", false, 1, 10, {}, {}, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        const ProgramFolder folder;
        WriteGatewayFixture(folder, FreePort());
        const std::string settings = folder / "kestrin.ini";
        testsupport::WriteFile(settings, Replaced(testsupport::ReadFile(settings), "[Files]\n",
                                                  "[Files]\nFullProcessDumps=1\n"));
        const std::string dumps = folder / c.folder;
        if (c.exists)
            fs::create_directories(dumps);
        for (const std::string& name : c.old)
            testsupport::WriteFile(dumps + "/" + name, "an older dump");
        if (c.lookalike != nullptr)
            fs::create_directory(dumps + "/" + c.lookalike);
        StoreDumpSettings(folder, c.type, c.count, dumps);

        const std::optional<std::string> crashed = CrashedGatewayLog(folder);
        ASSERT_TRUE(crashed.has_value());
        const std::string& text = *crashed;
        EXPECT_EQ(CountOf(text, "[INFO] Environment snapshot [ScheduledPath=" + dumps + "]"), 1) << text;
        EXPECT_EQ(CountOf(text, "[INFO] Process dump file has been saved [Path=" + dumps + "/kestrin."), 1)
            << text;
        if (c.type != 2)
        {
            EXPECT_EQ(CountOf(text, ".dmp][Flags=0][Size(KB)="), 1) << text;
        }
        EXPECT_EQ(CountOf(text, "[INFO] Old process dump file has been deleted [Path="),
                  c.deleted != nullptr ? 1 : 0)
            << text;
        if (c.deleted != nullptr)
        {
            EXPECT_EQ(CountOf(text, "[INFO] Old process dump file has been deleted [Path=" + dumps + "/" +
                                        c.deleted + "]."),
                      1)
                << text;
        }

        if (!c.exists)
        {
            EXPECT_EQ(RightsOf(dumps), fs::perms::owner_all);
        }
        std::set<std::string> added;
        for (const std::string& name : FilesIn(dumps))
            if (!c.kept.contains(name) && (c.lookalike == nullptr || name != c.lookalike))
                added.insert(name);
        for (const std::string& name : c.kept)
            EXPECT_TRUE(FilesIn(dumps).contains(name)) << name;
        if (c.lookalike != nullptr)
        {
            EXPECT_TRUE(fs::is_directory(dumps + "/" + c.lookalike));
        }
        ASSERT_EQ(added.size(), 1u) << testing::PrintToString(FilesIn(dumps));
        const std::string dump = *added.begin();
        EXPECT_TRUE(dump.starts_with("kestrin.") && dump.ends_with(".dmp")) << dump;
        EXPECT_EQ(RightsOf(dumps + "/" + dump), fs::perms::owner_read | fs::perms::owner_write);
        for (const std::string& name : FilesIn(folder.Dir().Path()))
            EXPECT_FALSE(name.ends_with(".dmp")) << "a dump beside the program: " << name;
    }
}
} // namespace shell_test
