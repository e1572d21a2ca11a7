// Crash reports: a real fault in a thread body, the exception line, the dump name and type, and the
// stack walker's rules.

#include "shell/CrashHandling.h"

#include "foundation/Files/FileUtils.h"
#include "platform/Program.h"
#include "platform/StackTrace.h"
#include "testsupport/TempDir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace
{
// Stores into a small made-up address, out of sight of the sanitizers, so that the processor faults.
__attribute__((noinline, no_sanitize("address", "undefined"))) void StoreThroughBadPointer()
{
    volatile int* bad = reinterpret_cast<volatile int*>(uintptr_t{16});
    *bad = 1;
}

[[noreturn]] void CrashInAThreadBody(const std::string& logPath, const std::string& dumpPrefix)
{
    Platform::CrashSettings settings;
    settings.logPath = logPath;
    settings.dumpPrefix = dumpPrefix;
    Platform::InstallCrashHandler(settings);
    std::thread body(
        []
        {
            Platform::EnsureAltStack();
            StoreThroughBadPointer();
        });
    body.join();
    std::_Exit(0);
}

std::size_t Position(const std::string& text, const std::string& part, std::size_t from)
{
    const auto at = text.find(part, from);
    EXPECT_NE(at, std::string::npos) << "missing after " << from << ": " << part << "\n" << text;
    return at == std::string::npos ? from : at + part.size();
}

TEST(CrashHandlingDeathTest, FaultInAThreadBodyWritesTheReportInOrderAndAnOwnerOnlyDump)
{
    const testsupport::TempDir dir("crash");
    const std::string log = dir / "gateway.log";
    const std::string prefix = dir / "kestrin";
    EXPECT_EXIT(CrashInAThreadBody(log, prefix), testing::KilledBySignal(SIGSEGV), "");

    const std::string text = dir.Read("gateway.log");
    std::size_t at = Position(text, "Exception 0xC0000005 occurred at address 0x", 0);
    at = Position(text, " " + Platform::ProgramPath() + ") params: 0x00000001, 0x00000010\r\n", at);
    at = Position(text, "------------- Module list (begin) ---------------", at);
    at = Position(text, Platform::ProgramPath() + " (", at);
    at = Position(text, "------------- Module list (end) ---------------", at);
    at = Position(text, "------------- Call stack (begin) ---------------", at);
    at = Position(text, "[Module=" + Platform::ProgramPath() + "]", at);
    at = Position(text, "-------------- Call stack (end) ----------------", at);
    at = Position(text, "------------- Process dump (begin) ---------------", at);
    at = Position(text, "[INFO] Environment snapshot [ScheduledPath=" + dir.Path() + "][FreeSpace=", at);
    at = Position(text, "[INFO] Process dump file has been saved [Path=" + prefix + ".", at);
    at = Position(text, ".dmp][Flags=0][Size(KB)=", at);
    Position(text, "------------- Process dump (end) ---------------", at);

    std::vector<std::filesystem::path> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        if (entry.path().extension() == ".dmp")
            dumps.push_back(entry.path());
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].filename().string().size(), std::string("kestrin.20240115073005.dmp").size());
    struct stat info
    {
    };
    ASSERT_EQ(::stat(dumps[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string dump = testsupport::ReadFile(dumps[0]);
    EXPECT_EQ(dump.rfind("KESTRIN-DUMP 1\nsignal 11 code ", 0), 0u) << dump.substr(0, 80);
    EXPECT_NE(dump.find("\nexception C0000005 at 0x"), std::string::npos);
    EXPECT_NE(dump.find("\nregister rip 0x"), std::string::npos);
    EXPECT_NE(dump.find("\nmaps\n"), std::string::npos);
    EXPECT_EQ(dump.find("\nstack 0x"), std::string::npos) << "no stack copy unless asked for";
}

TEST(CrashHandling, ExceptionLineOfARecord)
{
    const auto address = reinterpret_cast<uintptr_t>(&StoreThroughBadPointer);
    const Platform::LogicalAddress logical = Platform::GetLogicalAddress(address);
    ASSERT_TRUE(logical.found);
    char where[64];
    std::snprintf(where, sizeof where, "%016lX (%02X:%08lX ", static_cast<unsigned long>(address),
                  logical.segment, static_cast<unsigned long>(logical.offset));

    Platform::CrashRecord violation{Platform::ExceptionAccessViolation, address, 2, {0, 0x1234}};
    EXPECT_EQ(std::string(Library::SEH::SEHException(violation).what()),
              "Exception 0xC0000005 occurred at address 0x" + std::string(where) + Platform::ProgramPath() +
                  ") params: 0x00000000, 0x00001234");

    const Platform::CrashRecord bare{Platform::ExceptionIllegalInstruction, address, 0, {}};
    const std::string text = Library::SEH::SEHException(bare).what();
    EXPECT_EQ(text.rfind("Exception 0xC000001D occurred", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 9), ") params:");

    const Platform::CrashRecord nowhere{Platform::ExceptionAccessViolation, 8, 0, {}};
    EXPECT_EQ(std::string(Library::SEH::SEHException(nowhere).what()),
              "Exception 0xC0000005 occurred at address 0x0000000000000008 (00:00000000 ) params:");
}

TEST(CrashHandling, DumpNameAndType)
{
    EXPECT_EQ(Platform::DumpFileName("/opt/gw/kestrin", 1705303805), "/opt/gw/kestrin.20240115073005.dmp");
    EXPECT_EQ(Platform::DumpFileName("k", 0), "k.19700101000000.dmp");
    EXPECT_EQ(Platform::DumpFileName("k", 951825599), "k.20000229115959.dmp");
    struct Case
    {
        bool includeStack;
        uint64_t consumed, free;
        int type;
    };
    for (const Case& c : {Case{true, 99, 1000, 72517}, Case{true, 100, 1000, 0}, Case{false, 1, 100000, 0},
                          Case{true, 0, 0, 0}})
        EXPECT_EQ(Platform::ChooseDumpType(c.includeStack, c.consumed, c.free), c.type)
            << c.consumed << "/" << c.free;
}

TEST(CrashHandling, TheFirstInstallationWins)
{
    const testsupport::TempDir dir("crash-once");
    Platform::CrashSettings settings;
    settings.logPath = dir / "a.log";
    const bool first = Platform::InstallCrashHandler(settings);
    EXPECT_FALSE(Platform::InstallCrashHandler(settings));
    EXPECT_FALSE(Library::SEH::GuardExceptionFilter());
    (void)first;
}

// Records what the walker reports.
class RecordingWalker : public Library::Utils::CStackWalker
{
public:
    RecordingWalker() : CStackWalker(7, 0) {}
    std::vector<std::string> events;
    int frames = 0;

protected:
    void OnModulesBegin() override { events.push_back("modules"); }
    void OnModule(const std::string&, const std::string&, uint64_t, uint32_t, const std::string& type,
                  const std::string&, uint64_t) override
    {
        if (events.back() != "module " + type)
            events.push_back("module " + type);
    }
    void OnModulesEnd() override { events.push_back("modules end"); }
    void OnStackBegin() override { events.push_back("stack"); }
    void OnStackFrame(CallstackEntryType type, const CallstackEntry&) override
    {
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
    for (const int repeated : {101, 102, 150})
    {
        std::vector<Library::Utils::StackFrameAddress> frames(static_cast<std::size_t>(repeated),
                                                              {0x1000, 0x1000, 0});
        frames.push_back({0x2000, 0, 0});
        RecordingWalker walker;
        EXPECT_TRUE(walker.WalkStack(frames));
        if (repeated == 101)
        {
            EXPECT_EQ(walker.frames, 102);
            EXPECT_EQ(walker.events.back(), "stack end");
            EXPECT_EQ(walker.events[walker.events.size() - 2], "last");
        }
        else
        {
            EXPECT_EQ(walker.frames, 101) << repeated;
            const std::vector<std::string> tail(walker.events.end() - 3, walker.events.end());
            EXPECT_EQ(tail, (std::vector<std::string>{"error StackWalk64-Endless-CallStack!", "stack end",
                                                      "last"}));
        }
    }
}

TEST(CrashHandling, WalkerListsModulesAndTheCallingThreadsFrames)
{
    RecordingWalker walker;
    EXPECT_TRUE(walker.WalkStack());
    ASSERT_GE(walker.events.size(), 4u);
    EXPECT_EQ(walker.events[0], "modules");
    EXPECT_EQ(walker.events[1], "module -exported-");
    EXPECT_EQ(walker.events[2], "modules end");
    EXPECT_GT(walker.frames, 2);
}

TEST(CrashHandling, LogWalkerLinesAreTheReportsLines)
{
    struct Walker : Library::SEH::CStackWalkerToSyslog
    {
        using CStackWalkerToSyslog::WalkStack;
    } walker;
    walker.WalkStack(std::vector<Library::Utils::StackFrameAddress>{
        {reinterpret_cast<uintptr_t>(&Platform::ProgramPath), 0, 0x7000}});
    const std::string text = walker.Text();
    EXPECT_EQ(text.rfind("\n\n------------- Module list (begin) ---------------\n", 0), 0u);
    EXPECT_NE(text.find(", type: '-exported-', fileVersion: 0.0.0.0\n"), std::string::npos);
    EXPECT_NE(
        text.find("][Frame=0000000000007000][Module=" + Platform::ProgramPath() + "][Source=:0][Func=\""),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("-------------- Call stack (end) ----------------\n"), std::string::npos);
}
} // namespace
