// Crash reports: real faults of every kind the handler takes, the report's order and line ends, the
// dump and its failure, a recorded exception reported by the same writer, the exception line, the dump
// name and type, and the stack walker's rules.

#include "shell/CrashHandling.h"

#include "foundation/Files/FileUtils.h"
#include "platform/Program.h"
#include "platform/StackTrace.h"
#include "testsupport/LogCapture.h"
#include "testsupport/Sanitizers.h"
#include "testsupport/TempDir.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace
{
// Stores into a small made-up address, out of sight of the sanitizers, so that the processor faults.
__attribute__((noinline, no_sanitize("address", "undefined"))) void StoreThroughBadPointer()
{
    // Volatile keeps the compiler from dropping a store whose result nobody reads. Address 16 is
    // 0x10, the second parameter that the Store case expects in the exception line, so a change
    // here needs one there too.
    volatile int* bad = reinterpret_cast<volatile int*>(uintptr_t{16});
    *bad = 1;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void DivideByZero()
{
    // Both operands are volatile, so the division can be neither worked out while compiling nor
    // removed as unused; the processor has to carry it out and raise the fault.
    volatile int zero = 0;
    volatile int one = 1;
    one = one / zero;
}

__attribute__((noinline)) void IllegalInstruction()
{
    __builtin_trap();
}

// Reads a page of a mapped file that has no bytes behind it.
__attribute__((noinline, no_sanitize("address", "undefined"))) void
ReadPastTheMappedFile(const std::string& dir)
{
    const std::string path = dir + "/empty";
    // O_TRUNC leaves the file with no bytes. Mapping a page of it still succeeds, but a load from
    // a page that lies wholly past the end of the file raises SIGBUS, not SIGSEGV.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    (void)*static_cast<volatile const char*>(page);
}

// Recurses until the stack runs out; the depth limit is never reached, but the compiler cannot know.
__attribute__((noinline, no_sanitize("address", "undefined"))) int RecurseForever(int depth,
                                                                                  volatile int* limit)
{
    // The volatile buffer forces a real stack frame at each level, so the stack does shrink with
    // the depth.
    volatile char room[64];
    room[0] = static_cast<char>(depth);
    if (depth == *limit)
        return 0;
    // The addition after the call keeps this from being a tail call, which the compiler could turn
    // into a loop that uses no more stack.
    return RecurseForever(depth + 1, limit) + room[0];
}

enum class Fault
{
    Store,
    Divide,
    Illegal,
    Bus,
    Abort,
    Overflow,
};

// Runs in the child of a death test. Returning from here means that no signal ended the process;
// the callers then leave with status 0, which the expected signal does not match.
void Raise(Fault fault, const std::string& dir)
{
    switch (fault)
    {
    case Fault::Store:
        StoreThroughBadPointer();
        break;
    case Fault::Divide:
        DivideByZero();
        break;
    case Fault::Illegal:
        IllegalInstruction();
        break;
    case Fault::Bus:
        ReadPastTheMappedFile(dir);
        break;
    case Fault::Abort:
        std::abort();
    case Fault::Overflow:
    {
        // The depth counts up from 0, so it does not meet -1 before the stack is used up; volatile
        // hides that from the compiler.
        volatile int never = -1;
        RecurseForever(0, &never);
        break;
    }
    }
}

// Installs the handler on the calling thread but faults on a new one, so the report is tested for
// a thread other than the one that installed it.
[[noreturn]] void CrashInAThreadBody(const Platform::CrashSettings& settings, Fault fault,
                                     const std::string& dir)
{
    Platform::InstallCrashHandler(settings);
    std::thread body(
        [fault, dir]
        {
            // An alternate signal stack belongs to a single thread, so it is set up inside the
            // body and before the fault. After a stack overflow the thread's normal stack has no
            // room left for a handler to run on.
            Platform::EnsureAltStack();
            Raise(fault, dir);
        });
    body.join();
    // Reached only when the fault did not end the process. Status 0 then fails the test's check,
    // and _Exit skips the exit handlers and static destructors copied from the parent by the fork.
    std::_Exit(0);
}

// The threads of this process. A death test's child is forked from the calling thread alone: another
// thread that held a lock at the fork (the sanitizer's allocator's, say) leaves the child waiting for it
// forever, so no thread may run beside a death test.
std::size_t ThreadCount()
{
    std::size_t threads = 0;
    // Linux keeps one directory per thread under /proc/self/task, so a process with just its main
    // thread gives 1, the value the death tests require before they fork.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        threads += entry.is_directory() ? 1 : 0;
    return threads;
}

// Returns the place just after the part found, so that calls chained through the result check the
// order of the parts as well as their presence. In "abcabc", looking for "bc" from 3 finds it at 4
// and returns 6. A missing part is a failure that does not stop the test: the result is then the
// old place, and later parts are still looked for from there.
std::size_t Position(const std::string& text, const std::string& part, std::size_t from)
{
    const auto at = text.find(part, from);
    EXPECT_NE(at, std::string::npos) << "missing after " << from << ": " << part << "\n" << text;
    return at == std::string::npos ? from : at + part.size();
}

// Every line of the log ends in CR LF.
void ExpectCrLfOnly(const std::string& text)
{
    // Stops at the first bare line feed, as one wrong line end usually means many. The test for 0
    // comes first because text[at - 1] would otherwise read before the start.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        if (at == 0 || text[at - 1] != '\r')
        {
            ADD_FAILURE() << "bare line feed at " << at << " in\n" << text;
            return;
        }
}

// The head of a line the diagnostics log writes at once: "\r\n17 Dec 26 17:02:23.123<tid=01234>: ".
const std::regex DirectLineHead(R"(\r\n\d\d [A-Z][a-z][a-z] \d\d \d\d:\d\d:\d\d\.\d\d\d<tid=\d{5,}>: )");

// Looks at the folder itself, not below it. The order of the entries is unspecified, so element 0
// means a particular dump only when there is exactly one.
std::vector<std::filesystem::path> DumpsIn(const std::string& dir)
{
    std::vector<std::filesystem::path> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".dmp")
            dumps.push_back(entry.path());
    return dumps;
}

// The lines of the report's module list.
std::vector<std::string> ModuleLines(const std::string& text)
{
    const std::string begin = "------------- Module list (begin) ---------------\r\n";
    const auto from = text.find(begin);
    const auto to = text.find("------------- Module list (end) ---------------", from);
    std::vector<std::string> lines;
    // A missing begin line also makes the search for the end line fail, since that search starts
    // from npos. An empty result thus stands for a missing list as well as an empty one, and a
    // caller comparing two lists must first check that one has lines.
    if (from == std::string::npos || to == std::string::npos)
        return lines;
    // Splitting at the line feed leaves the carriage return at the end of each line. That does no
    // harm where two lists cut in this same way are compared.
    std::istringstream in(text.substr(from + begin.size(), to - from - begin.size()));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The report into "gateway.log" of the folder, the dumps beside it.
Platform::CrashSettings SettingsIn(const testsupport::TempDir& dir)
{
    // The fields not set here keep their defaults. The dump prefix is the start of a file name,
    // not a folder: the time and ".dmp" are added to it.
    Platform::CrashSettings settings;
    settings.logPath = dir / "gateway.log";
    settings.dumpPrefix = dir / "kestrin";
    return settings;
}

TEST(CrashHandlingDeathTest, EveryFaultWritesTheReportInOrderAndAnOwnerOnlyDump)
{
    struct Case
    {
        // The fault raised in the child; it is also the key into `tails`.
        Fault fault;
        // The signal that must be seen to end the child: writing the report must not turn the
        // fault into an ordinary exit or another signal.
        int signal;
        std::string exception; // the exception line from its code to the end of its parameters
        // Asks for a dump with the stack copied. It is a request only, because the space on the
        // disk has a say as well.
        bool fullDumps = false;
        // Puts the dump prefix into a folder that is not created, so opening the dump fails while
        // the log can still be written.
        bool dumpFolderMissing = false;
    };
    const std::string program = Platform::ProgramPath();
    const std::vector<Case> cases = {
        {Fault::Store, SIGSEGV, "0xC0000005 occurred at address 0x", false, false},
        {Fault::Divide, SIGFPE, "0xC0000094 occurred at address 0x"},
        {Fault::Illegal, SIGILL, "0xC000001D occurred at address 0x"},
        {Fault::Bus, SIGBUS, "0xC0000006 occurred at address 0x"},
        {Fault::Abort, SIGABRT, "0x40000015 occurred at address 0x"},
        {Fault::Store, SIGSEGV, "0xC0000005 occurred at address 0x", true, false},
        {Fault::Store, SIGSEGV, "0xC0000005 occurred at address 0x", false, true},
    };
    // How the exception line goes on after the address. The store shows 1 and the address 0x10;
    // the read past the file shows 0 and an address that differs from run to run, so its text
    // stops at "0x". The abort's tail names no program, as its signal is raised inside the C
    // library. Overflow has no entry and its own test; `at` throws for a fault added to the cases
    // without a tail.
    const std::map<Fault, std::string> tails = {
        {Fault::Store, " " + program + ") params: 0x00000001, 0x00000010\r\n"},
        {Fault::Divide, " " + program + ") params:\r\n"},
        {Fault::Illegal, " " + program + ") params:\r\n"},
        {Fault::Bus, ") params: 0x00000000, 0x"},
        {Fault::Abort, ") params:\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.exception + (c.fullDumps ? " full" : "") + (c.dumpFolderMissing ? " no folder" : ""));
        // A new folder for each case, so that the log holds one report and the dumps counted below
        // belong to this case.
        const testsupport::TempDir dir("crash");
        Platform::CrashSettings settings;
        settings.logPath = dir / "gateway.log";
        settings.dumpPrefix = c.dumpFolderMissing ? dir / "missing/kestrin" : dir / "kestrin";
        settings.includeStack = c.fullDumps;
        ASSERT_EQ(ThreadCount(), 1u) << "a thread runs beside the death test";
        // The statement runs in a forked child, whose memory is gone when it dies. What the checks
        // below look at are the files it left in the folder. The empty pattern accepts whatever
        // the child printed.
        EXPECT_EXIT(CrashInAThreadBody(settings, c.fault, dir.Path()), testing::KilledBySignal(c.signal), "");

        const std::string text = dir.Read("gateway.log");
        ExpectCrLfOnly(text);
        std::smatch head;
        ASSERT_TRUE(std::regex_search(text, head, DirectLineHead)) << text;
        // Nothing may come before the first line's head, not even an empty line.
        EXPECT_EQ(head.position(0), 0) << text;
        std::size_t at = Position(text, "Exception " + c.exception, 0);
        at = Position(text, tails.at(c.fault), at);
        // Searched from behind the exception line, since from the start the first line's head
        // would match again. This proves that a second line with a head follows; `at` itself is
        // not moved.
        ASSERT_TRUE(std::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(at), text.cend(), head,
                                      DirectLineHead));
        at = Position(text, "\r\n\r\n------------- Module list (begin) ---------------\r\n", at);
        at = Position(text, program + " (", at);
        at = Position(text, "------------- Module list (end) ---------------\r\n", at);
        at = Position(text, "------------- Call stack (begin) ---------------\r\n", at);
        at = Position(text, "[Module=" + program + "][Source=", at);
        // The line end is left out of this part because the next one begins with a CR LF, which
        // may be the very one that ends this line.
        at = Position(text, "-------------- Call stack (end) ----------------", at);
        at = Position(text, "\r\n------------- Process dump (begin) ---------------", at);
        // The part stops right after "FreeSpace=", so `at` points to the first digit of the
        // figures read next. The snapshot line is expected even when the folder is missing, and it
        // names that missing folder.
        at = Position(text,
                      "\r\n[INFO] Environment snapshot [ScheduledPath=" +
                          std::filesystem::path(settings.dumpPrefix).parent_path().string() + "][FreeSpace=",
                      at);
        // A full dump is made only while the folder's disk has ten times the memory the process took
        // since the handler's installation: the report's own figures tell which one to expect.
        std::smatch space;
        // The caret ties the match to the start of the range given, so the two figures must stand
        // exactly at `at` and not somewhere later in the log.
        ASSERT_TRUE(std::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(at), text.cend(), space,
                                      std::regex(R"(^(\d+) MB\]\[ConsVM=(\d+) MB\])")))
            << text.substr(at, 80);
        // With 50000 MB free and 30 MB taken, 30 is below 5000 and a requested full dump is made;
        // with 200 MB free the limit is 20 and the small one is made instead. Working from the
        // report's figures keeps the test independent of the disk it runs on.
        const bool full = c.fullDumps && std::stoull(space[2]) < std::stoull(space[1]) / 10;
        if (c.dumpFolderMissing)
        {
            // The time in the file name is not known beforehand, so the name is checked in two
            // parts, up to the dot before the time and from ".dmp" on. The failure must give the
            // system's error number with its text.
            at = Position(
                text,
                "\r\n[WARNING] Couldn't create process dump file [ScheduledPath=" + settings.dumpPrefix + ".",
                at);
            at = Position(text, ".dmp][Reason=(2):No such file or directory].", at);
        }
        else
        {
            at = Position(
                text, "\r\n[INFO] Process dump file has been saved [Path=" + settings.dumpPrefix + ".", at);
            // The flags in the log must agree with the kind of dump worked out above; the dump's
            // contents are checked against the same value further down.
            at = Position(text, full ? ".dmp][Flags=72517][Size(KB)=" : ".dmp][Flags=0][Size(KB)=", at);
        }
        Position(text, "\r\n------------- Process dump (end) ---------------", at);
        EXPECT_EQ(text.substr(text.size() - 2), "--") << "the report's last line has no line end";

        const auto dumps = DumpsIn(dir.Path());
        // The failed dump must leave no file behind, and there is nothing more to read for this
        // case.
        if (c.dumpFolderMissing)
        {
            EXPECT_TRUE(dumps.empty());
            continue;
        }
        ASSERT_EQ(dumps.size(), 1u);
        // Only the length is compared, as the time of the fault is unknown; the sample name has
        // the same fourteen digits for date and time.
        EXPECT_EQ(dumps[0].filename().string().size(), std::string("kestrin.20240115073005.dmp").size());
        struct stat info
        {
        };
        ASSERT_EQ(::stat(dumps[0].c_str(), &info), 0);
        // The mask leaves just the permission bits. A dump holds the memory addresses and
        // registers of the process, so group and others get no access.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        const std::string dump = testsupport::ReadFile(dumps[0]);
        // rfind with position 0 can match at the very start alone, so this tests how the dump
        // begins without searching the rest of it.
        EXPECT_EQ(dump.rfind("KESTRIN-DUMP 1\nsignal " + std::to_string(c.signal) + " code ", 0), 0u)
            << dump.substr(0, 80);
        // Cuts the eight digits out of the expected text: "0xC0000005 occurred" gives "C0000005",
        // as the dump writes the code without "0x".
        EXPECT_NE(dump.find("\nexception " + c.exception.substr(2, 8) + " at 0x"), std::string::npos);
        EXPECT_NE(dump.find("\nregister rip 0x"), std::string::npos);
        EXPECT_NE(dump.find("\nmaps\n"), std::string::npos);
        // Compared with `full` in both directions: a stack copy that is there without being due
        // fails just as a missing one does.
        EXPECT_EQ(dump.find("\nstack 0x") != std::string::npos, full)
            << "the stack copy only when asked for and the disk has room";
    }
}

TEST(CrashHandlingDeathTest, AStackOverflowIsReportedAndTheEndlessStackCut)
{
    TESTSUPPORT_SKIP_UNDER_THREAD_SANITIZER("its stack depot cannot keep a stack as deep as the overflow's");
    const testsupport::TempDir dir("crash-overflow");
    const Platform::CrashSettings settings = SettingsIn(dir);
    ASSERT_EQ(ThreadCount(), 1u) << "a thread runs beside the death test";
    EXPECT_EXIT(CrashInAThreadBody(settings, Fault::Overflow, dir.Path()), testing::KilledBySignal(SIGSEGV),
                "");
    const std::string text = dir.Read("gateway.log");
    const auto from = text.find("------------- Call stack (begin) ---------------");
    const auto to = text.find("-------------- Call stack (end) ----------------");
    ASSERT_NE(to, std::string::npos) << text;
    // 101 repeated frames are reported; the frame that faulted may come first.
    const int frames = testsupport::CountOf(text.substr(from, to - from), "[Address=");
    // The bounds leave room for a few frames besides the repeated ones, since a real overflow is
    // walked here. The exact cut is checked with made-up frames in the walker's own test.
    EXPECT_GE(frames, 101);
    EXPECT_LE(frames, 103);
    // The search starts at the end of the call stack, so the dump must come after it: cutting the
    // stack short must not end the report.
    EXPECT_NE(text.find("[INFO] Process dump file has been saved", to), std::string::npos) << text;
}

// The diagnostics log's writer thread keeps writing while another thread's fault is reported: its lines
// fall between the report's lines, never inside one, nor inside the module list and call stack block.
TEST(CrashHandlingDeathTest, LinesOtherThreadsWriteMeanwhileFallBetweenTheReportsLines)
{
    const testsupport::TempDir dir("crash-meanwhile");
    const Platform::CrashSettings settings = SettingsIn(dir);
    auto faultWhileAnotherThreadLogs = [&]
    {
        // Must come before the writer starts: the writer opens the log without O_CREAT, so the
        // file has to exist by then.
        Platform::InstallCrashHandler(settings);
        std::atomic<int> written{0};
        std::thread writer(
            [&]
            {
                // O_APPEND puts each write at the end the file has at that moment. Without it the
                // writer would keep its own position and overwrite the report's lines.
                const int fd = ::open(settings.logPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                // The number wraps at 1000000 so that it keeps to six digits and the line to its
                // fixed length.
                for (int n = 0;; n = (n + 1) % 1000000)
                {
                    char line[16];
                    std::snprintf(line, sizeof line, "\r\nLINE-%06d", n);
                    // Two bytes of line break, five of "LINE-" and six digits make 13. The line
                    // goes out in a single call, so a line found broken later was cut by the
                    // report. A short or failed write ends the child with status 3, which fails
                    // the test.
                    if (::write(fd, line, 13) != 13)
                        std::_Exit(3);
                    written.fetch_add(1);
                }
            });
        // Waits until the writer is well under way; a fault raised at once could be reported
        // before the first line was written, and the test would show nothing.
        while (written.load() < 1000)
            std::this_thread::yield();
        Raise(Fault::Store, dir.Path());
        writer.detach();
        std::_Exit(0);
    };
    ASSERT_EQ(ThreadCount(), 1u) << "a thread runs beside the death test";
    EXPECT_EXIT(faultWhileAnotherThreadLogs(), testing::KilledBySignal(SIGSEGV), "");

    const std::string text = dir.Read("gateway.log");
    ExpectCrLfOnly(text);
    // Each of the writer's lines has its own line break before it and the next line's (or the end) after it.
    for (std::size_t at = text.find("LINE-"); at != std::string::npos; at = text.find("LINE-", at + 1))
    {
        // A whole line is eleven characters, "LINE-" and six digits, with a CR LF before it and a
        // CR LF or the end of the text after it. For digits that run to the end of the text
        // find_first_not_of gives npos, which also passes the comparison with at + 11.
        const bool whole = at >= 2 && text.compare(at - 2, 2, "\r\n") == 0 && at + 11 <= text.size() &&
                           text.find_first_not_of("0123456789", at + 5) >= at + 11 &&
                           (at + 11 == text.size() || text.compare(at + 11, 2, "\r\n") == 0);
        ASSERT_TRUE(whole) << "a line was cut into another:\n" << text.substr(at < 200 ? 0 : at - 200, 400);
    }
    const auto from = text.find("\r\n\r\n------------- Module list (begin) ---------------\r\n");
    const auto to = text.find("-------------- Call stack (end) ----------------\r\n", from);
    // This covers both marks: if the module list's beginning is missing, the search for the end
    // starts from npos and fails too.
    ASSERT_NE(to, std::string::npos) << text.substr(0, 4000);
    EXPECT_EQ(text.substr(from, to - from).find("LINE-"), std::string::npos);
    // After the call stack other lines may come between the report's lines, so each is looked for
    // on its own and must be complete from its line break to its end. The `$` is for a line that
    // happens to be the last of the log.
    for (
        const char* line :
        {R"(\r\n\[INFO\] Environment snapshot \[ScheduledPath=[^\]\r\n]*\]\[FreeSpace=\d+ MB\]\[ConsVM=\d+ MB\](\r\n|$))",
         R"(\r\n\[INFO\] Process dump file has been saved \[Path=[^\]\r\n]*\.dmp\]\[Flags=0\]\[Size\(KB\)=\d+\]\.(\r\n|$))",
         R"(\r\n------------- Process dump \(end\) ---------------(\r\n|$))"})
        EXPECT_TRUE(std::regex_search(text, std::regex(line))) << line;
}

TEST(CrashHandlingDeathTest, TheFirstInstallationKeepsItsSettings)
{
    const testsupport::TempDir dir("crash-once");
    auto installTwiceAndCrash = [&]
    {
        Platform::CrashSettings first;
        first.logPath = dir / "first.log";
        first.dumpPrefix = dir / "first";
        Platform::CrashSettings second;
        second.logPath = dir / "second.log";
        second.dumpPrefix = dir / "second";
        const bool installed = Platform::InstallCrashHandler(first);
        const bool again = Platform::InstallCrashHandler(second);
        // The first call must report success and the second refusal. Status 3 makes a wrong answer
        // fail the test before any fault is raised.
        if (!installed || again)
            std::_Exit(3);
        StoreThroughBadPointer();
        std::_Exit(0);
    };
    ASSERT_EQ(ThreadCount(), 1u) << "a thread runs beside the death test";
    EXPECT_EXIT(installTwiceAndCrash(), testing::KilledBySignal(SIGSEGV), "");
    EXPECT_NE(dir.Read("first.log").find("Exception 0xC0000005"), std::string::npos);
    // The refused settings must leave no trace, not even an empty log.
    EXPECT_FALSE(dir.Exists("second.log"));
    const auto dumps = DumpsIn(dir.Path());
    ASSERT_EQ(dumps.size(), 1u);
    // The dot belongs to the check: it is where the prefix ends and the time begins.
    EXPECT_EQ(dumps[0].filename().string().rfind("first.", 0), 0u);
    EXPECT_FALSE(Library::SEH::GuardExceptionFilter());
}

// A thread that stops while it holds the loader's lock (here: in a module's initialisation) must not
// keep the report of another thread's fault from being written.
TEST(CrashHandlingDeathTest, TheReportDoesNotWaitForTheLoadersLock)
{
    const testsupport::TempDir dir("crash-loader");
    const Platform::CrashSettings settings = SettingsIn(dir);
    auto faultWhileTheLoaderIsHeld = [&]
    {
        // The loaded module is given no arguments, so the number of the pipe's write end reaches
        // it through the environment. It stays valid because the module is loaded into this same
        // process.
        int ready[2];
        if (::pipe(ready) != 0)
            std::_Exit(3);
        ::setenv("LOADER_LOCK_READY_FD", std::to_string(ready[1]).c_str(), 1);
        // Installed while no other thread can hold the loader's lock, so only the report itself is
        // put to the test.
        Platform::InstallCrashHandler(settings);
        std::thread loader([] { ::dlopen(LOADER_LOCK_MODULE, RTLD_NOW); });
        // It never ends: the process ends with the fault.
        loader.detach();
        // Blocks until a byte arrives through the pipe, so the fault comes after the loading
        // thread has got as far as the module's initialisation. Faulting earlier could find the
        // lock free and prove nothing.
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1)
            std::_Exit(4);
        // A guard only: a report that waits for the lock is ended by the alarm, not by the fault.
        ::alarm(60);
        StoreThroughBadPointer();
        std::_Exit(0);
    };
    ASSERT_EQ(ThreadCount(), 1u) << "a thread runs beside the death test";
    EXPECT_EXIT(faultWhileTheLoaderIsHeld(), testing::KilledBySignal(SIGSEGV), "");
    const std::string text = dir.Read("gateway.log");
    // The report must both name the program's module, which is the kind of question the loader is
    // usually asked, and go on to its last line.
    std::size_t at = Position(text, "[Module=" + Platform::ProgramPath() + "]", 0);
    Position(text, "------------- Process dump (end) ---------------", at);
}

// A recorded exception goes through the same writer as a fault: the same lines into the diagnostics
// log, in the same layout, and a dump; the thread goes on with the exception. The diagnostics log starts
// in the child, which copies what it wrote into the folder: its writer thread started in this process
// could hold the sanitizer's allocator lock at the fork and leave the child waiting for it forever.
TEST(CrashHandlingDeathTest, ARecordedExceptionIsReportedAsAFaultIs)
{
    TESTSUPPORT_SKIP_UNDER_THREAD_SANITIZER("it refuses to start threads in a child forked from threads");
    const testsupport::TempDir dir("crash-recorded");
    Platform::CrashSettings settings;
    // The later real fault writes here, apart from the recorded exception's lines in the
    // diagnostics log, so that the two reports can be compared.
    settings.logPath = dir / "fault.log";
    settings.dumpPrefix = dir / "kestrin";
    const auto address = reinterpret_cast<uintptr_t>(&StoreThroughBadPointer);
    // The address is that of a function in this program, so the exception line can name a module.
    // Two parameters are given, and the count says so.
    const Platform::CrashRecord record{Platform::ExceptionAccessViolation, address, 2, {0, 0x20}};
    auto translateThenFault = [&]
    {
        // The order matters: the diagnostics log has to run, and the watch has to be in place,
        // before the record is translated, or the report's lines would be missing from
        // `log.Text()`.
        testsupport::LogCapture::Start(dir.Path());
        const testsupport::LogWatch log;
        Platform::InstallCrashHandler(settings);
        try
        {
            Library::SEH::TranslateStructuredException(record);
        }
        catch (const Library::SEH::SEHException& e)
        {
            // Written only if the exception was thrown. If the translation simply returned, the
            // file would be missing and the comparison with the exception line would fail.
            testsupport::WriteFile(dir / "caught.txt", e.what());
        }
        // Saved before the fault, because the captured text lives in the child's memory and ends
        // with it.
        testsupport::WriteFile(dir / "recorded.log", log.Text());
        StoreThroughBadPointer();
        std::_Exit(0);
    };
    ASSERT_EQ(ThreadCount(), 1u) << "a thread runs beside the death test";
    EXPECT_EXIT(translateThenFault(), testing::KilledBySignal(SIGSEGV), "");

    // Built in the parent from the same record. The fork keeps the memory layout, so the address
    // lies in the same module at the same offset in both processes.
    const std::string exceptionLine = Library::SEH::SEHException(record).what();
    EXPECT_EQ(dir.Read("caught.txt"), exceptionLine);
    const std::string text = dir.Read("recorded.log");
    ExpectCrLfOnly(text);
    // The ">: " is the end of a line's head, so the exception text must be the first thing in its
    // line.
    std::size_t at = Position(text, ">: " + exceptionLine + "\r\n", 0);
    std::smatch head;
    ASSERT_TRUE(std::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(at), text.cend(), head,
                                  DirectLineHead));
    at = Position(text, "\r\n\r\n------------- Module list (begin) ---------------\r\n", at);
    at = Position(text, "------------- Call stack (begin) ---------------\r\n", at);
    at = Position(text, "[Module=" + Platform::ProgramPath() + "][Source=", at);
    at = Position(text, "-------------- Call stack (end) ----------------\r\n", at);
    at = Position(text, "\r\n------------- Process dump (begin) ---------------", at);
    at = Position(text, "\r\n[INFO] Process dump file has been saved [Path=" + settings.dumpPrefix + ".", at);
    Position(text, "\r\n------------- Process dump (end) ---------------", at);

    const std::vector<std::string> recorded = ModuleLines(text);
    const std::vector<std::string> faulted = ModuleLines(dir.Read("fault.log"));
    // Two missing lists would compare equal, so one is first shown to have lines.
    EXPECT_FALSE(recorded.empty());
    EXPECT_EQ(recorded, faulted) << "both reports list the modules alike";
    ASSERT_FALSE(DumpsIn(dir.Path()).empty());
    // The folder may hold the dump of the recorded exception and that of the real fault. Both are
    // access violations, so it does not matter which comes first.
    const std::string dump = testsupport::ReadFile(DumpsIn(dir.Path())[0]);
    EXPECT_NE(dump.find("\nexception C0000005 at 0x"), std::string::npos);
}

TEST(CrashHandling, ExceptionLineOfARecord)
{
    const auto address = reinterpret_cast<uintptr_t>(&StoreThroughBadPointer);
    const Platform::LogicalAddress logical = Platform::GetLogicalAddress(address);
    ASSERT_TRUE(logical.found);
    char where[64];
    // The expected place is put together from GetLogicalAddress: sixteen digits of address, then
    // two of segment and eight of offset, with a space before the module's path.
    std::snprintf(where, sizeof where, "%016lX (%02X:%08lX ", static_cast<unsigned long>(address),
                  logical.segment, static_cast<unsigned long>(logical.offset));

    // The parameters are printed with eight digits each, so 0x1234 comes out as 0x00001234.
    Platform::CrashRecord violation{Platform::ExceptionAccessViolation, address, 2, {0, 0x1234}};
    EXPECT_EQ(std::string(Library::SEH::SEHException(violation).what()),
              "Exception 0xC0000005 occurred at address 0x" + std::string(where) + Platform::ProgramPath() +
                  ") params: 0x00000000, 0x00001234");

    const Platform::CrashRecord bare{Platform::ExceptionIllegalInstruction, address, 0, {}};
    const std::string text = Library::SEH::SEHException(bare).what();
    EXPECT_EQ(text.rfind("Exception 0xC000001D occurred", 0), 0u);
    // With no parameters the line ends right at the colon, without a space; ") params:" is nine
    // characters long.
    EXPECT_EQ(text.substr(text.size() - 9), ") params:");

    // Address 8 belongs to no module. Segment and offset are then zero and the path is empty,
    // which leaves the space standing before the bracket.
    const Platform::CrashRecord nowhere{Platform::ExceptionAccessViolation, 8, 0, {}};
    EXPECT_EQ(std::string(Library::SEH::SEHException(nowhere).what()),
              "Exception 0xC0000005 occurred at address 0x0000000000000008 (00:00000000 ) params:");
}

TEST(CrashHandling, DumpNameAndType)
{
    // The time is written in UTC: 1705303805 is 27005 seconds into 15 January 2024, that is
    // 07:30:05.
    EXPECT_EQ(Platform::DumpFileName("/opt/gw/kestrin", 1705303805), "/opt/gw/kestrin.20240115073005.dmp");
    EXPECT_EQ(Platform::DumpFileName("k", 0), "k.19700101000000.dmp");
    // One second before noon on 29 February 2000, a leap day in a century year, which a simplified
    // calendar rule would miss.
    EXPECT_EQ(Platform::DumpFileName("k", 951825599), "k.20000229115959.dmp");
    struct Case
    {
        bool includeStack;
        uint64_t consumed, free;
        int type;
    };
    // A full dump needs the memory taken to be below a tenth of the free space: 99 is below 100,
    // while 100 is not. Without the request plenty of space changes nothing, and with both figures
    // zero the strict comparison still refuses.
    for (const Case& c : {Case{true, 99, 1000, 72517}, Case{true, 100, 1000, 0}, Case{false, 1, 100000, 0},
                          Case{true, 0, 0, 0}})
        EXPECT_EQ(Platform::ChooseDumpType(c.includeStack, c.consumed, c.free), c.type)
            << c.consumed << "/" << c.free;
}

TEST(CrashHandling, TheSettingsFileChoosesFullDumps)
{
    const testsupport::TempDir dir("crash-settings");
    // The order checks that a setting once on goes off again with the next file, and the last
    // entry that a missing key means no full dumps.
    for (const auto& [section, expected] :
         std::vector<std::pair<std::string, bool>>{{"[Files]\nFullProcessDumps=1\n", true},
                                                   {"[Files]\nFullProcessDumps=0\n", false},
                                                   {"[Files]\n", false}})
    {
        Library::SEH::SetCrashLog("", dir.Write("kestrin.ini", section));
        EXPECT_EQ(Platform::FullDumps(), expected) << section;
    }
}

// Records what the walker reports.
class RecordingWalker : public Library::Utils::CStackWalker
{
public:
    RecordingWalker() : CStackWalker(7, 0) {}
    std::vector<std::string> events;
    // Frames are counted and not put among the events, so the tests can compare the last events
    // exactly however deep the stack was.
    int frames = 0;

protected:
    void OnModulesBegin() override { events.push_back("modules"); }
    void OnModule(const std::string&, const std::string&, uint64_t, uint32_t, const std::string& type,
                  const std::string&, uint64_t) override
    {
        // A run of modules of one type becomes a single event, so the tests do not depend on how
        // many libraries are loaded. The look at back() relies on OnModulesBegin having added an
        // event before.
        if (events.back() != "module " + type)
            events.push_back("module " + type);
    }
    void OnModulesEnd() override { events.push_back("modules end"); }
    void OnStackBegin() override { events.push_back("stack"); }
    void OnStackFrame(CallstackEntryType type, const CallstackEntry&) override
    {
        // The walker also uses this call to mark the end of the stack; such a call is no frame and
        // must not be counted.
        if (type == LastEntry)
            events.push_back("last");
        else
            ++frames;
    }
    void OnStackEnd() override { events.push_back("stack end"); }
    void OnHelperError(const std::string& text, uint32_t, uint64_t) override
    {
        events.push_back("error " + text);
    }
};

TEST(CrashHandling, WalkerStopsAnEndlessStackAfterOneHundredAndOneRepeatedFrames)
{
    // The longest run that is still let through, the shortest that is cut, and one well beyond the
    // limit.
    for (const int repeated : {101, 102, 150})
    {
        // A frame whose second address equals its first leads back to itself and counts as
        // repeated. The frame added after them has a second address of 0, which marks the
        // outermost one.
        std::vector<Library::Utils::StackFrameAddress> frames(static_cast<std::size_t>(repeated),
                                                              {0x1000, 0x1000, 0});
        frames.push_back({0x2000, 0, 0});
        RecordingWalker walker;
        EXPECT_TRUE(walker.WalkStack(frames));
        if (repeated == 101)
        {
            // The 101 repeated frames and the outermost one. The stack is followed to its proper
            // end, so "last" comes before "stack end".
            EXPECT_EQ(walker.frames, 102);
            EXPECT_EQ(walker.events.back(), "stack end");
            EXPECT_EQ(walker.events[walker.events.size() - 2], "last");
        }
        else
        {
            // The 102nd repeated frame is where the walk is cut, so the outermost frame is not
            // reached. After an error the two closing events come the other way round, "stack end"
            // and then "last", yet WalkStack still returns true.
            EXPECT_EQ(walker.frames, 101) << repeated;
            const std::vector<std::string> tail(walker.events.end() - 3, walker.events.end());
            EXPECT_EQ(tail, (std::vector<std::string>{"error StackWalk64-Endless-CallStack!", "stack end",
                                                      "last"}));
        }
    }
}

TEST(CrashHandling, WalkerStopsWhereTheStackCannotBeFollowed)
{
    // The frames end without an outermost frame (a stack deeper than the frames taken).
    RecordingWalker walker;
    EXPECT_TRUE(walker.WalkStack(
        std::vector<Library::Utils::StackFrameAddress>{{0x1000, 0x2000, 0}, {0x2000, 0x3000, 0}}));
    // Both frames are reported before the walk finds nothing at 0x3000, where the second one
    // leads; what was followed so far is not thrown away.
    EXPECT_EQ(walker.frames, 2);
    const std::vector<std::string> tail(walker.events.end() - 3, walker.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"error StackWalk64", "stack end", "last"}));
}

TEST(CrashHandling, WalkerListsModulesAndTheCallingThreadsFrames)
{
    RecordingWalker walker;
    EXPECT_TRUE(walker.WalkStack());
    // The events are read by index below, so a shorter list has to stop the test here.
    ASSERT_GE(walker.events.size(), 4u);
    EXPECT_EQ(walker.events[0], "modules");
    // Since runs of one type are joined, "modules end" right behind this event means that no
    // module of another type was listed.
    EXPECT_EQ(walker.events[1], "module -exported-");
    EXPECT_EQ(walker.events[2], "modules end");
    EXPECT_GT(walker.frames, 2);
}

// The using-declaration makes the WalkStack overloads callable from the tests, whatever access the
// base class gives them.
struct LogWalker : Library::SEH::CStackWalkerToSyslog
{
    using CStackWalkerToSyslog::WalkStack;
};

TEST(CrashHandling, LogWalkerLinesAreTheReportsLines)
{
    LogWalker walker;
    // A single made-up frame: its address is the start of a known function, and its third value,
    // 0x7000, is what must appear as "[Frame=0000000000007000]".
    walker.WalkStack(std::vector<Library::Utils::StackFrameAddress>{
        {reinterpret_cast<uintptr_t>(&Platform::ProgramPath), 0, 0x7000}});
    const std::string text = walker.Text();
    // The walker's own text has plain line feeds, while the same lines end in CR LF in the log
    // file.
    EXPECT_EQ(text.rfind("\n\n------------- Module list (begin) ---------------\n", 0), 0u);
    EXPECT_NE(text.find(", type: '-exported-', fileVersion: 0.0.0.0\n"), std::string::npos);
    // The function the frame names, its source file and line from the debug information.
    const std::regex frame(
        "\\]\\[Frame=0000000000007000\\]\\[Module=" + Platform::ProgramPath() +
        "\\]\\[Source=/[^\\]]*/platform/src/Program\\.cpp:[1-9][0-9]*\\]\\[Func=\"Platform::ProgramPath");
    EXPECT_TRUE(std::regex_search(text, frame)) << text;
    EXPECT_NE(text.find("-------------- Call stack (end) ----------------\n"), std::string::npos);
}

// Not inlined, so that it has a frame of its own and the call to it shows up as a line of the
// calling test.
__attribute__((noinline)) std::string WalkFromHere()
{
    LogWalker walker;
    walker.WalkStack();
    return walker.Text();
}

TEST(CrashHandling, WalkerNamesTheSourceLineOfEachCall)
{
    // This must stay directly above the call: the number is that of the following line, and
    // anything put between the two makes the check look for the wrong line.
    const int line = __LINE__ + 1;
    const std::string text = WalkFromHere();
    EXPECT_NE(text.find("/shell/tests/CrashHandlingTest.cpp:" + std::to_string(line) + "][Func=\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("WalkFromHere"), std::string::npos) << "a function the dynamic symbols leave out";
}

__attribute__((noinline)) void ParkInAKnownFunction(std::promise<long>& started, std::future<void> release)
{
    // The thread's id is handed over from inside this function, so whoever receives it knows that
    // the function is already on the stack. It stays there until the release.
    started.set_value(static_cast<long>(::gettid()));
    release.wait();
}

TEST(CrashHandling, WalkerWalksAnotherThreadsStack)
{
    TESTSUPPORT_SKIP_UNDER_THREAD_SANITIZER(
        "it holds back the stack-taking signal while the thread blocks in a call it intercepts");
    std::promise<long> started;
    std::promise<void> release;
    // The future can only be moved, so the lambda owns it, and it is mutable because passing it on
    // changes the captured object.
    std::thread parked([&started, future = release.get_future()]() mutable
                       { ParkInAKnownFunction(started, std::move(future)); });
    const long threadId = started.get_future().get();
    LogWalker walker;
    // The result is kept and checked after the join. A fatal check here would leave the test with
    // the thread still joinable, and its destructor would end the whole program.
    const bool walked = walker.WalkThreadStack(threadId);
    release.set_value();
    parked.join();
    ASSERT_TRUE(walked);
    const std::string text = walker.Text();
    EXPECT_NE(text.find("ParkInAKnownFunction"), std::string::npos) << text;
    EXPECT_EQ(text.find("CStackWalker::WalkThreadStack"), std::string::npos) << "not the caller's stack";

    // A fresh walker, so its text comes from this call alone. The id no longer names a thread, so
    // the walk fails, but the module list is written all the same.
    LogWalker gone;
    EXPECT_FALSE(gone.WalkThreadStack(threadId)) << "the thread has ended";
    EXPECT_NE(gone.Text().find("------------- Module list (end) ---------------"), std::string::npos);
}
} // namespace
