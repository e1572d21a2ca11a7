// Process dumps of the runtime: the automatic switch, the full-dump limit, the dated paths, the skipped
// remote-procedure-call exceptions and the failures of the writer.

#include "RuntimeLogCapture.h"
#include "runtime/Dumps.h"

#include "platform/CrashHandler.h"
#include "platform/CrashReport.h"
#include "platform/ThreadIdentity.h"
#include "testsupport/CurrentFolder.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

namespace
{
// Checks how a dump request turns into a file: which type is written, under which path, and when
// nothing is written at all. Every test runs with its own temporary folder as the current one,
// because the dump code works with the relative names Dumps and vesk.ini. The automatic switch,
// the count of full dumps and the latest path persist between calls, so the constructor and
// destructor reset them. A test makes a request and then judges it by the latest dump file and the
// captured log lines.
class LibvExDumps : public ::testing::Test
{
protected:
    LibvExDumps() : m_here(m_dir.Path())
    {
        libv::ResetDumpStateForTests();
        nytest::ClearLines();
    }
    ~LibvExDumps() override { libv::ResetDumpStateForTests(); }

    // The dump type written into the head of the latest dump file; -1 without one.
    int LatestDumpType() const
    {
        const std::string text = m_dir.Read(libv::LatestDumpPath());
        // The searched text is six characters long, a line break, four letters and a space, so at
        // + 6 is the first digit. The conversion stops at the end of the number: "type 4" gives 4.
        const auto at = text.find("\ntype ");
        return at == std::string::npos || libv::LatestDumpPath().empty() ? -1
                                                                         : std::stoi(text.substr(at + 6));
    }

    // The dump functions take a pointer to the record, so callers keep the returned value in a
    // local variable for the length of the call.
    static Platform::CrashRecord Exception(uint32_t code)
    {
        Platform::CrashRecord record;
        record.code = code;
        record.address = 0x1000;
        return record;
    }

    // The order of these two members matters: m_here needs the path of m_dir, and being destroyed
    // first it is gone before the folder is.
    testsupport::TempDir m_dir{"dumps"};
    testsupport::CurrentFolder m_here;
};

TEST_F(LibvExDumps, ProcessDumpsAreDatedOwnerOnlyFilesOfTheKindsType)
{
    // The arguments are the kind, whether a full dump counts towards the limit, and whether the
    // dump depends on the automatic switch. With the last one false the file is written although
    // the switch is off.
    CreateProcessDump(0, false, false);
    const std::string mini = libv::LatestDumpPath();
    // The whole path has to match, but only the number of digits is checked, so the test does not
    // depend on the clock.
    EXPECT_TRUE(std::regex_match(mini, std::regex(R"(Dumps/\d{8}/mini\d{6}_\d{3}\.dmp)"))) << mini;
    // A process dump's type is its kind plus 4: kind 0 gives 4 and kind 2 gives 6. The crash dumps
    // further down carry the kind itself, 0 or 2.
    EXPECT_EQ(LatestDumpType(), 4);
    // The word struct is needed because stat is also the name of the function called below.
    struct stat file
    {
    };
    ASSERT_EQ(::stat(mini.c_str(), &file), 0);
    // The mask drops the bits for the file type and leaves the permissions: read and write for the
    // owner, nothing for others.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    struct stat folder
    {
    };
    ASSERT_EQ(::stat(std::filesystem::path(mini).parent_path().c_str(), &folder), 0);
    // The folder also has the execute bit, without which its owner could not enter it.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_THAT(m_dir.Read(mini), ::testing::HasSubstr("\nmaps\n"));

    // A full dump that is not counted leaves the limit alone.
    CreateProcessDump(2, false, false);
    EXPECT_TRUE(std::regex_match(libv::LatestDumpPath(), std::regex(R"(Dumps/\d{8}/full\d{6}_\d{3}\.dmp)")));
    EXPECT_EQ(LatestDumpType(), 6);
    // Together with the one above these make four uncounted full dumps, one more than the three
    // that would use up the limit if they counted.
    for (int i = 0; i < 3; ++i)
        CreateProcessDump(2, false, false);
    EXPECT_FALSE(IsFullDumpLimitExceeded());
}

TEST_F(LibvExDumps, CountedFullProcessDumpsStopAfterThree)
{
    for (int i = 0; i < 3; ++i)
    {
        CreateProcessDump(2, true, false);
        EXPECT_EQ(LatestDumpType(), 6) << i;
    }
    EXPECT_TRUE(IsFullDumpLimitExceeded());
    // The fourth request is not refused but reduced: the file is still written, with type 4 and a
    // mini name.
    CreateProcessDump(2, true, false);
    EXPECT_EQ(LatestDumpType(), 4);
    EXPECT_THAT(libv::LatestDumpPath(), ::testing::HasSubstr("/mini"));
}

TEST_F(LibvExDumps, TheAutomaticSwitch)
{
    // Without vesk.ini automatic dumps are off and dumps that ask for them write nothing.
    EXPECT_FALSE(IsAutoDumpCreationEnabled());
    CreateProcessDump(0, false, true);
    const Platform::CrashRecord fault = Exception(0xC0000005);
    CreateProcessCrashDump(0, &fault, 1);
    // The folder appears with the first dump, so its absence shows that neither request wrote one.
    EXPECT_FALSE(m_dir.Exists("Dumps"));

    // Set by the call, the file is not read for it any more.
    m_dir.Write("vesk.ini", "[dumps]\nauto=0\n");
    // The file says 0, so a true answer can come only from this call.
    EnableAutoDumpCreation(true);
    EXPECT_TRUE(IsAutoDumpCreationEnabled());

    // Read from the file once.
    libv::ResetDumpStateForTests();
    // The reset above is what lets this file count: it drops the value set by the earlier call.
    m_dir.Write("vesk.ini", "[dumps]\nauto=1\n");
    EXPECT_TRUE(IsAutoDumpCreationEnabled());
    // Contradicts the value already read, so a second reading would turn the answer to false.
    m_dir.Write("vesk.ini", "[dumps]\nauto=0\n");
    EXPECT_TRUE(IsAutoDumpCreationEnabled());

    // Stopping the process turns it off for good; dumps that do not ask for it are still written.
    SetDisableDumpsOnProcessStop();
    EnableAutoDumpCreation(true);
    EXPECT_FALSE(IsAutoDumpCreationEnabled());
    CreateProcessDump(0, false, true);
    // Holds only because no earlier step of this test has written a dump; the next request creates
    // the folder.
    EXPECT_FALSE(m_dir.Exists("Dumps"));
    CreateProcessDump(0, false, false);
    EXPECT_EQ(LatestDumpType(), 4);
}

TEST_F(LibvExDumps, CrashDumpsAreFullOnlyWhenAllowedAndWithinTheLimit)
{
    struct Case
    {
        // The whole content of vesk.ini for the row; the empty text stands for a file without the
        // setting.
        const char* settings;
        std::vector<int> types; // of four crash dumps of kind 2
    };
    // With fulloncrash=1 the first three dumps are full and the fourth falls back to type 0, as
    // the limit is used up. A missing setting acts like 0.
    const Case cases[] = {
        {"[dumps]\nfulloncrash=1\n", {2, 2, 2, 0}},
        {"[dumps]\nfulloncrash=0\n", {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.settings);
        // Without the reset a row would inherit the used-up limit of the row before it.
        libv::ResetDumpStateForTests();
        m_dir.Write("vesk.ini", c.settings);
        const Platform::CrashRecord fault = Exception(0xC0000005);
        for (std::size_t i = 0; i < c.types.size(); ++i)
        {
            // The last argument is 0, so the dump does not depend on the automatic switch, which
            // these settings leave off.
            CreateProcessCrashDump(2, &fault, 0);
            EXPECT_EQ(LatestDumpType(), c.types[i]) << i;
            EXPECT_THAT(libv::LatestDumpPath(), ::testing::HasSubstr(c.types[i] == 0 ? "/mini" : "/full"));
        }
        // Every request of kind 2 counts, granted or not.
        EXPECT_TRUE(IsFullDumpLimitExceeded());
    }
}

// The functions the frames of a dump file lie in, as the modules' dynamic symbols name them.
std::vector<std::string> FunctionsOfFrames(const std::string& dump)
{
    std::vector<std::string> functions;
    // The leading line break ties the match to the start of a line, and the group leaves out the
    // 0x.
    const std::regex frame("\nframe 0x([0-9A-F]{16})");
    // The iterator refers to the text and the expression without copying them, so both have to
    // stay alive until the loop ends.
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), frame); it != std::sregex_iterator(); ++it)
    {
        Platform::CrashFrame described;
        described.address = static_cast<uintptr_t>(std::stoull((*it)[1].str(), nullptr, 16));
        // Addresses are resolved against the modules loaded in this process, so the dump must have
        // been written by the same process.
        Platform::DescribeFrame(described);
        functions.emplace_back(described.symbol);
    }
    return functions;
}

TEST_F(LibvExDumps, ACrashDumpShowsTheFaultingThreadsFramesAProcessDumpTheWritersOwn)
{
    const Platform::CrashRecord fault = Exception(0xC0000005);
    CreateProcessCrashDump(0, &fault, 0);
    const std::string crash = m_dir.Read(libv::LatestDumpPath());
    // The test's own thread, the program's main thread.
    EXPECT_THAT(FunctionsOfFrames(crash), ::testing::Contains("__libc_start_main"));
    EXPECT_THAT(
        crash, ::testing::HasSubstr(" thread " + std::to_string(Platform::CurrentThreadId()) + "\ntype 0\n"));

    CreateProcessDump(0, false, false);
    const std::string process = m_dir.Read(libv::LatestDumpPath());
    EXPECT_THAT(FunctionsOfFrames(process), ::testing::Not(::testing::Contains("__libc_start_main")));
    // CreateProcessDump is given no exception record, yet its file names one with code C0000005.
    // That code alone therefore does not mark a crash dump.
    EXPECT_THAT(process, ::testing::HasSubstr("\nexception C0000005 at 0x"));
}

TEST_F(LibvExDumps, RemoteProcedureCallExceptionsAreSkipped)
{
    // The requests here pass 1 and so depend on the switch; with it off nothing would be written,
    // and the skipping would prove nothing.
    EnableAutoDumpCreation(true);
    const Platform::CrashRecord rpc = Exception(1722);
    CreateProcessCrashDump(0, &rpc, 1);
    EXPECT_EQ(nytest::TextsOf("excprint"),
              std::vector<std::string>{"ExcFilterI: Skipping dump creation for RPC exception 0x000006BA"});
    EXPECT_FALSE(m_dir.Exists("Dumps"));
    EXPECT_TRUE(nytest::TextsOf("devent").empty());

    // Both ends of the skipped range with their outer neighbours: 1700 and 1791 are skipped, 1699
    // and 1792 still give a dump.
    for (const uint32_t code : {1699u, 1792u, 1700u, 1791u})
    {
        SCOPED_TRACE(code);
        libv::ResetDumpStateForTests();
        EnableAutoDumpCreation(true);
        nytest::ClearLines();
        const Platform::CrashRecord record = Exception(code);
        CreateProcessCrashDump(0, &record, 1);
        const bool skipped = code >= 1700 && code <= 1791;
        // The reset also empties the latest path, so a path found here belongs to this code's own
        // dump.
        EXPECT_EQ(libv::LatestDumpPath().empty(), skipped);
        if (skipped)
            continue;
        EXPECT_EQ(LatestDumpType(), 0);
        // The whole list is compared, so a dump reports exactly these two events, the beginning
        // before the end.
        EXPECT_EQ(nytest::TextsOf("devent"),
                  (std::vector<std::string>{"DUMP:: <CreateProcessCrashDump:Beginning crash dump creation",
                                            "DUMP:: CreateProcessCrashDump>:Crash dump [" +
                                                libv::LatestDumpPath() + "] done"}));
    }
}

TEST_F(LibvExDumps, AFolderThatCannotBeWrittenGivesItsResultAndAWarning)
{
    // A file where the dump folder should be: no folder can be made and no dump file created.
    m_dir.Write("Dumps", "");
    // The writer is called directly here, with the diagnostics lock held around it. The unlock
    // follows at once, so the crash dump further down does not run under this lock.
    std::unique_lock lock(libv::DiagnosticsLock());
    EXPECT_EQ(libv::WriteProcessDump(0), libv::DumpNotCreated);
    lock.unlock();
    const auto warnings = nytest::TextsOf("warning");
    // Ends the test on any other count, because the first element is read next.
    ASSERT_EQ(warnings.size(), 1u);
    // The latest path is set even though no file came of it. The system's reason after the colon
    // is left out of the comparison.
    EXPECT_THAT(warnings[0],
                ::testing::StartsWith("Can't create dump file " + libv::LatestDumpPath() + ": "));

    // The crash path still names the path in its closing event.
    nytest::ClearLines();
    const Platform::CrashRecord fault = Exception(0xC0000005);
    CreateProcessCrashDump(0, &fault, 0);
    EXPECT_THAT(nytest::TextsOf("devent"), ::testing::Contains("DUMP:: CreateProcessCrashDump>:Crash dump [" +
                                                               libv::LatestDumpPath() + "] done"));
}

TEST_F(LibvExDumps, WriteDumpFileRefusesBadArguments)
{
    const Platform::CrashRecord fault = Exception(0xC0000005);
    // The expected result is DumpBadArguments and not DumpNotCreated, so a path of 261 characters
    // has to be turned down before any attempt to create the file.
    const std::string longPath(261, 'd');
    struct Case
    {
        const char* path;
        uint32_t thread;
        const Platform::CrashRecord* information;
        int result;
    };
    // The last three rows pass the argument check and fail later or not at all: the missing folder
    // stops the creation, /dev/full opens but fails every write for lack of space, and the plain
    // name succeeds.
    const Case cases[] = {
        {nullptr, 1, &fault, libv::DumpBadArguments},
        {"d.dmp", 0, &fault, libv::DumpBadArguments},
        {"d.dmp", 1, nullptr, libv::DumpBadArguments},
        {longPath.c_str(), 1, &fault, libv::DumpBadArguments},
        {"missing/d.dmp", 1, &fault, libv::DumpNotCreated},
        {"/dev/full", 1, &fault, libv::DumpFailed},
        {"d.dmp", 1, &fault, libv::DumpWritten},
    };
    for (const Case& c : cases)
    {
        // A std::string must not be built from null, hence the check; the cut keeps the long path
        // from filling the trace.
        SCOPED_TRACE(c.path != nullptr ? std::string(c.path).substr(0, 20) : "(null)");
        EXPECT_EQ(libv::WriteDumpFile(0, c.path, c.thread, c.information), c.result);
    }
    EXPECT_THAT(m_dir.Read("d.dmp"), ::testing::StartsWith("KESTRIN-DUMP 1\n"));
    EXPECT_THAT(nytest::TextsOf("warning"),
                ::testing::Contains(::testing::StartsWith("Can't write dump file /dev/full: ")));
}
} // namespace
