// Call-stack reports and the exception report: the runtime's block markers, the module and frame lines,
// other threads, and the report's frame of header, description and asterisks.

#include "RuntimeLogCapture.h"
#include "RuntimeSanitizers.h"
#include "runtime/Dumps.h"
#include "runtime/ExceptionReport.h"
#include "runtime/Log.h"
#include "runtime/StackWalk.h"

#include "platform/CrashHandler.h"
#include "platform/Program.h"
#include "platform/ThreadIdentity.h"
#include "testsupport/CurrentFolder.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// FrameLines applies this with regex_match, so the whole line has to fit: two addresses of exactly
// 16 lowercase hex digits, then module, source with line number, and function. The module and
// source names may be empty between their quotes. The caption and the block markers carry no
// addresses and therefore do not match.
const std::regex FrameLine(R"(\[CallStack\] 0x[0-9a-f]{16}  0x[0-9a-f]{16}  \[Module="[^"]*"\] )"
                           R"(\[Source="[^"]*":\d+\] \[Func=.*\])");
// The kernel's virtual module has a bare name instead of a path.
const std::regex ModuleLine(R"(\[ModuleList\] [^:]+:[^ ]+ \(0x[0-9A-F]{16}\), size: \d+, )"
                            R"(SymType: '(-exported-|-nosymbols-)', PDB: '.+')");

// Keeps the order of the lines and drops what is not a frame, so a test can pass the whole event
// log; an empty result means that no frame was reported.
std::vector<std::string> FrameLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> frames;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(frames),
                 [](const std::string& line) { return std::regex_match(line, FrameLine); });
    return frames;
}

// The lines between two markers, both excluded; empty when either is missing.
std::vector<std::string> Between(const std::vector<std::string>& lines, const std::string& begin,
                                 const std::string& end)
{
    const auto from = std::find(lines.begin(), lines.end(), begin);
    // The search for the end starts at the begin marker, so an end marker standing earlier is not
    // taken. When the begin marker is missing, this search starts at the end of the lines and
    // finds nothing either.
    const auto to = std::find(from, lines.end(), end);
    if (from == lines.end() || to == lines.end())
        return {};
    return {from + 1, to};
}

// Records every line a walker writes through the default output's PutLine.
struct RecordingOutput : norv::callstack::Output
{
    std::vector<std::string> lines;
    // The text is copied into a string, so the record does not depend on how long the walker keeps
    // its buffer.
    void PutLine(const char* text) override { lines.emplace_back(text); }
};

TEST(LibvExStackWalk, TheCallingThreadsReportGoesToTheEventLogInBlocks)
{
    nytest::ClearLines();
    ServerStackWalk(nullptr);
    const std::vector<std::string> lines = nytest::TextsOf("event");
    const auto modules = Between(lines, "[ModuleList] ------------- Begin -------------",
                                 "[ModuleList] ------------- End ---------------");
    // An assertion that ends the test, because modules[0] is read below.
    ASSERT_FALSE(modules.empty());
    for (const std::string& line : modules)
        EXPECT_TRUE(std::regex_match(line, ModuleLine)) << line;
    // The program itself is the first module listed; the colon after the path keeps a longer path
    // with the same beginning from matching.
    EXPECT_THAT(modules[0], ::testing::StartsWith("[ModuleList] " + Platform::ProgramPath() + ":"));

    const auto stack = Between(lines, "[CallStack] ------------- Begin -------------",
                               "[CallStack] ------------- End ---------------");
    // The caption counts as one of these three lines, so this only protects the access to
    // stack[0]; the demand for three real frames is made on the filtered lines below.
    ASSERT_GE(stack.size(), 3u);
    EXPECT_EQ(stack[0], "[CallStack]            Address:              Frame:");
    const auto frames = FrameLines(stack);
    EXPECT_GE(frames.size(), 3u);
    EXPECT_THAT(frames,
                ::testing::Contains(::testing::HasSubstr("[Module=\"" + Platform::ProgramPath() + "\"]")));
    // The outermost frames are the C library's start of the program, named from its symbols.
    EXPECT_THAT(frames, ::testing::Contains(::testing::HasSubstr("[Func=__libc_start_main")));

    // Without clearing, the frames of the first report would satisfy the check on
    // DrawCurrentStack.
    nytest::ClearLines();
    DrawCurrentStack();
    EXPECT_FALSE(FrameLines(nytest::TextsOf("event")).empty());
}

TEST(LibvExStackWalk, TheDefaultOutputsMarkersAllGoThroughPutLine)
{
    auto output = std::make_shared<RecordingOutput>();
    {
        // The walker lives only in this block, while the test keeps its own pointer to the output
        // and reads the recorded lines after the walker is gone.
        norv::callstack::StackWalker walker(static_cast<int>(::getpid()), nullptr);
        walker.SetOutput(output);
        EXPECT_TRUE(walker.WalkStack(0, nullptr));
    }
    const auto& lines = output->lines;
    // The four markers plus at least two lines between them; front() and back() below also need a
    // list that is not empty.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines.front(), ">>=========== Module List ============");
    EXPECT_THAT(lines, ::testing::Contains("<<=========== Module List ============"));
    EXPECT_THAT(lines, ::testing::Contains(">>============ Call Stack ============"));
    EXPECT_EQ(lines.back(), "<<============ Call Stack ============");
}

TEST(LibvExStackWalk, ASavedContextGivesItsFirstFrameAndStops)
{
    // Every register starts as zero and only the program counter is filled in below, so there is
    // no stack from which a second frame could be found.
    ucontext_t context{};
    // The address of a real function, which gives the single frame a place in loaded code.
    const auto pc = reinterpret_cast<uintptr_t>(&Platform::ProgramPath);
#if defined(__x86_64__)
    context.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(pc);
#else
    GTEST_SKIP() << "the test sets the x86-64 program counter";
#endif
    nytest::ClearLines();
    ServerStackWalk(&context);
    const auto lines = nytest::TextsOf("event");
    const auto frames = FrameLines(lines);
    ASSERT_EQ(frames.size(), 1u);
    char address[32];
    // The frame line writes the address in lowercase and the error line in uppercase: 0x401abc
    // appears as 0x0000000000401abc in the first and as 0000000000401ABC in the second.
    std::snprintf(address, sizeof address, "0x%016lx", static_cast<unsigned long>(pc));
    EXPECT_THAT(frames[0], ::testing::StartsWith(std::string("[CallStack] ") + address));
    char error[80];
    std::snprintf(error, sizeof error, "ERROR: StackWalk64, GetLastError: 0 (Address: %016lX)",
                  static_cast<unsigned long>(pc));
    EXPECT_THAT(lines, ::testing::Contains(std::string(error)));
    // The failed step to the next frame still leaves the block closed by its end marker.
    EXPECT_EQ(lines.back(), "[CallStack] ------------- End ---------------");
}

TEST(LibvExStackWalk, AnotherThreadIsWalkedWhileItRunsAndNotAfterItEnded)
{
    NYTEST_SKIP_OTHER_THREAD_STACKS();
    std::promise<long> started;
    std::promise<void> release;
    // The thread owns the future it waits on and refers to the promise started, which outlives it
    // because the thread is joined in this test.
    std::thread parked(
        [&started, future = release.get_future()]
        {
            started.set_value(Platform::CurrentThreadId());
            future.wait();
        });
    // Blocks until the thread has published its id, so the walk below has a live target that stays
    // parked until release is set.
    const long threadId = started.get_future().get();
    nytest::ClearLines();
    const bool walked = libv::ReportCallStack(threadId, nullptr, &libv::EventLogSink);
    // The thread is released and joined before the results are checked, as the second half needs
    // an id whose thread has ended.
    release.set_value();
    parked.join();
    EXPECT_TRUE(walked);
    EXPECT_FALSE(FrameLines(nytest::TextsOf("event")).empty());

    nytest::ClearLines();
    // The module list does not depend on the thread and is still written; the call-stack block is
    // left out and the answer is false.
    EXPECT_FALSE(libv::ReportCallStack(threadId, nullptr, &libv::EventLogSink));
    const auto lines = nytest::TextsOf("event");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[ModuleList] ------------- End ---------------")
        << "nothing after the module list";
}

TEST(LibvExStackWalk, SymbolTypeTexts)
{
    const char* const expected[] = {"-nosymbols-", "COFF", "CV",  "PDB",     "-exported-",
                                    "-deferred-",  "SYM",  "DIA", "Virtual", ""};
    // The position in the table is the type's number: 0 gives "-nosymbols-", 8 gives "Virtual",
    // and 9, past the named types, gives an empty text.
    for (uint32_t type = 0; type < std::size(expected); ++type)
        EXPECT_STREQ(norv::callstack::SymbolTypeText(type), expected[type]) << type;
}

class LibvExExceptionReport : public ::testing::Test
{
protected:
    LibvExExceptionReport() : m_here(m_dir.Path())
    {
        // The switch for automatic dumps and the latest dump path outlive a test, so they are
        // reset before and after each one; a test that enables dumps must not affect the next.
        libv::ResetDumpStateForTests();
        nytest::ClearLines();
        // The report's log files go to the test's folder, not beside the program.
        m_dir.Write("vesk.ini", nytest::LogFilesIn(m_dir.Path()));
    }
    ~LibvExExceptionReport() override
    {
        // This body runs before the members are destroyed, so the logs are closed while their
        // folder still exists.
        nytest::CloseLogs();
        libv::ResetDumpStateForTests();
    }

    // The folder has to be declared before m_here, whose constructor takes its path; destruction
    // then runs the other way round.
    testsupport::TempDir m_dir{"excreport"};
    testsupport::CurrentFolder m_here;
};

const std::string Header = "************** SEH exception catched. Exception report: "
                           "************************************************************";

TEST_F(LibvExExceptionReport, WithoutAnExceptionTheCallingThreadIsReported)
{
    EXPECT_EQ(libv::WriteExceptionReport(nullptr), 1);
    const auto lines = nytest::Lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].kind, "excprint");
    EXPECT_EQ(lines[0].text, Header);
    EXPECT_EQ(lines[1].kind, "excprint");
    // The place of the description, which is empty because DescribeException gives an empty text
    // for a null record.
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[2].text, "[ModuleList] ------------- Begin -------------");
    EXPECT_EQ(lines.back().kind, "excprint");
    EXPECT_EQ(lines.back().text, std::string(122, '*'));
    EXPECT_FALSE(FrameLines(nytest::TextsOf("event")).empty());
    // The fixture has reset the dump state and this test does not enable automatic dumps, so no
    // dump folder appears.
    EXPECT_FALSE(m_dir.Exists("Dumps"));
    // The report binds the thread's errors and events files of the current folder, marked ECTCH.
    EXPECT_STREQ(getsmark(), "ECTCH");
    // The logs are shut down before their files are read back.
    shutdown_logs();
    EXPECT_THAT(m_dir.Read("events.log"), ::testing::HasSubstr("ECTCH"));
    EXPECT_THAT(m_dir.Read("events.log"), ::testing::HasSubstr(Header));
    EXPECT_TRUE(m_dir.Exists("errors.log"));
}

TEST_F(LibvExExceptionReport, AnExceptionIsDescribedAndDumpedWhenAutomaticDumpsAreOn)
{
    EnableAutoDumpCreation(true);
    Platform::CrashRecord record;
    record.code = 0xE06D7363;
    record.address = 0x10;
    EXPECT_EQ(libv::WriteExceptionReport(&record), 1);
    const auto exc = nytest::TextsOf("excprint");
    // Header, description and asterisks; the module and frame lines go to the event log and are
    // not counted here.
    ASSERT_EQ(exc.size(), 3u);
    EXPECT_EQ(exc[1], "Exception 0xE06D7363 occurred at address 0x0000000000000010 (00:00000000 ) params:");
    // Kind 2 asked for, but full crash dumps are not allowed without fulloncrash.
    EXPECT_THAT(libv::LatestDumpPath(), ::testing::HasSubstr("/mini"));
    EXPECT_TRUE(m_dir.Exists(libv::LatestDumpPath()));

    // The same record now carries two parameters. Each is written with eight hex digits, so 1
    // becomes 0x00000001, and a comma separates them.
    record.paramCount = 2;
    record.params[0] = 1;
    record.params[1] = 0xDEADBEEF;
    EXPECT_THAT(libv::DescribeException(&record), ::testing::EndsWith(") params: 0x00000001, 0xDEADBEEF"));
    EXPECT_EQ(libv::DescribeException(nullptr), "");
}
} // namespace
