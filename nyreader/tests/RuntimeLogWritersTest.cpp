// The logs under several writers and a failing disk: processes appending to one errors file, events
// and errors in one file, a second process rotating a file the first one writes, writes that fail
// for a while, a rotation the folder refuses, and what the first opening of a thread reports. The tests with
// several processes run in a process of their own (a death test), whose writers are forked before it has any
// thread.

#include "../runtime/src/LoggerHolder.h"
#include "RuntimeLogCapture.h"
#include "runtime/EventRegistry.h"
#include "runtime/Log.h"
#include "runtime/LogFiles.h"
#include "runtime/Logger.h"

#include "platform/FileFaults.h"
#include "testsupport/Bounds.h"
#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The lines of a file, each without its line end ("\r\n" or "\n").
std::vector<std::string> FileLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// How often the part occurs in the text.
int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Waits for every child; true when each ended with 0.
bool AllEndedWell(const std::vector<pid_t>& children)
{
    bool well = true;
    for (const pid_t child : children)
    {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
        well = well && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return well;
}

// Ends the death test's process: 0 and "intact" when nothing was wrong, else 1 and what was.
[[noreturn]] void EndWith(const std::string& wrong)
{
    std::fprintf(stderr, "%s\n", wrong.empty() ? "intact" : wrong.c_str());
    std::fflush(stderr);
    std::_Exit(wrong.empty() ? 0 : 1);
}

constexpr int Writers = 4;
constexpr int LinesPerWriter = 5000;

// Four processes append 5,000 error lines each to one errors file: every line arrives whole, once.
void FourProcessesWriteOneErrorsFile(const std::string& folder)
{
    const std::string path = folder + "/shared-errors.log";
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w)
    {
        const pid_t child = ::fork();
        if (child == 0)
        {
            util_init(nullptr, path.c_str(), ("W" + std::to_string(w)).c_str(), nullptr);
            for (int i = 0; i < LinesPerWriter; ++i)
                error("writer %d line %d", w, i);
            std::_Exit(0);
        }
        children.push_back(child);
    }
    if (!AllEndedWell(children))
        EndWith("a writer failed");
    const std::regex form(R"(E: .+ \(\d+:\d+:W(\d)\): Running .+: Error: writer (\d) line (\d+))");
    std::set<std::pair<int, int>> seen;
    int torn = 0;
    for (const std::string& line : FileLines(testsupport::ReadFile(path)))
    {
        std::smatch m;
        if (!std::regex_match(line, m, form) || m[1] != m[2] ||
            !seen.emplace(std::stoi(m[2]), std::stoi(m[3])).second)
            ++torn;
    }
    if (torn != 0 || seen.size() != static_cast<std::size_t>(Writers * LinesPerWriter))
        EndWith(std::to_string(seen.size()) + " intact lines, " + std::to_string(torn) + " torn or repeated");
    EndWith({});
}

TEST(NyLogWritersDeathTest, FourProcessesAppendToOneErrorsFileEveryLineIntact)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const testsupport::TempDir dir("fourwriters");
    EXPECT_EXIT(FourProcessesWriteOneErrorsFile(dir.Path()), testing::ExitedWithCode(0), "intact");
}

// Events and errors named to one file: the logger's worker appends event lines while the calling
// thread writes error lines directly, and no line overwrites another.
TEST(NyLogWriters, EventsAndErrorsInOneFileEveryLineIntact)
{
    const testsupport::TempDir dir("onefile");
    const std::string path = dir / "all.log";
    util_init(path.c_str(), path.c_str(), "ONE", nullptr);
    constexpr int Count = 5000;
    for (int i = 0; i < Count; ++i)
    {
        event("event %d", i);
        error("error %d", i);
    }
    shutdown_logs();
    util_set_mark("");
    // Each error line is there twice: written to the errors file (CR LF) and by the logger (LF).
    const std::regex form(R"(([VE]): .+ \(\d+:\d+:ONE\): (Running .+: Error: error|event) (\d+))");
    std::vector<int> events(Count, 0);
    std::vector<int> errors(Count, 0);
    int other = 0;
    for (const std::string& line : FileLines(testsupport::ReadFile(path)))
    {
        std::smatch m;
        const bool matched = std::regex_match(line, m, form);
        const int n = matched ? std::stoi(m[3]) : -1;
        if (!matched || n >= Count || (m[1] == "V") != (m[2] == "event"))
            ++other;
        else
            ++(m[1] == "V" ? events : errors)[static_cast<std::size_t>(n)];
    }
    EXPECT_EQ(other, 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), 1), Count);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), 2), Count);
}

// A second process opens, with a rotation due (count 0: delete), the errors file a first process
// writes: the rotation is left out and said so, and every line of the first process stays in the file.
void RotateWhileAnotherProcessWrites(const std::string& folder)
{
    const std::string path = folder + "/rotated.log";
    const std::string ini = folder + "/vesk.ini";
    testsupport::WriteFile(ini,
                           testsupport::IniText().Section("logfile").Key("rotate", "rotated.log,0").Text());
    int ready[2];
    int go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0)
        EndWith("no pipes");
    constexpr int Count = 1000;
    const pid_t first = ::fork();
    if (first == 0)
    {
        util_init(nullptr, path.c_str(), "FIRST", nullptr);
        error("first line before");
        char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1)
            std::_Exit(2);
        for (int i = 0; i < Count; ++i)
            error("first line %d", i);
        std::_Exit(0);
    }
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1)
        EndWith("the first process did not start");
    // The file was made yesterday, as far as rotation knows.
    libv::SetCreationTimeSource(
        [](const std::string&, int64_t& seconds)
        {
            seconds = static_cast<int64_t>(std::time(nullptr)) - 86400;
            return 0;
        });
    nytest::ClearLines();
    util_init(nullptr, path.c_str(), "SECOND", ini.c_str());
    libv::SetCreationTimeSource({});
    if (::write(go[1], &byte, 1) != 1)
        EndWith("no go");
    error("second line");
    if (!AllEndedWell({first}))
        EndWith("the first process failed");
    const std::string text = testsupport::ReadFile(path);
    const int firsts = Occurrences(text, "Error: first line ");
    std::string wrong;
    if (firsts != Count + 1)
        wrong += std::to_string(firsts) + " of the first process's lines in the file. ";
    if (Occurrences(text, "Error: second line") != 1)
        wrong += "the second process's line is missing. ";
    bool said = false;
    for (const std::string& line : nytest::TextsOf("error"))
        said = said || line == "Info: Rotation is not started. The " + path + " is open in another process.";
    if (!said)
        wrong += "the rotation left out was not reported.";
    EndWith(wrong);
}

TEST(NyLogWritersDeathTest, ARotationInASecondProcessLeavesTheFileTheFirstWrites)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const testsupport::TempDir dir("rotatelive");
    EXPECT_EXIT(RotateWhileAnotherProcessWrites(dir.Path()), testing::ExitedWithCode(0), "intact");
}

// Writes that fail for a while (a full disk): the lines of that time are lost, the ones after it arrive;
// each file's trouble is reported once to standard error and once it is over, with the count lost.
TEST(NyLogWriters, AfterFailedWritesLaterLinesArriveAndTheLossIsReportedOnce)
{
    const testsupport::TempDir dir("fulldisk");
    const std::string events = dir / "events.log";
    const std::string errors = dir / "errors.log";
    util_init(events.c_str(), errors.c_str(), "FULL", nullptr);
    error("before the disk filled");
    testing::internal::CaptureStderr();
    Platform::FailFileStep(Platform::FileStep::Write, ENOSPC, 1000000);
    for (int i = 0; i < 3; ++i)
        error("while the disk is full %d", i);
    Platform::ClearFileFaults();
    error("after the disk has room");
    shutdown_logs();
    const std::string stderrText = testing::internal::GetCapturedStderr();
    util_set_mark("");

    for (const std::string& file : {events, errors})
    {
        const std::string text = testsupport::ReadFile(file);
        EXPECT_NE(text.find("Error: before the disk filled"), std::string::npos) << file;
        EXPECT_NE(text.find("Error: after the disk has room"), std::string::npos) << file;
        EXPECT_EQ(text.find("while the disk is full"), std::string::npos) << file;
        const std::string failed = "Failed to write to file " + file + ". " + std::strerror(ENOSPC) + ".";
        EXPECT_EQ(Occurrences(stderrText, failed), 1) << stderrText;
        EXPECT_EQ(Occurrences(stderrText, "Writing to file " + file + " works again; "), 1) << stderrText;
    }
    // The end of the trouble is also in the errors file, with the number of lines lost.
    const std::regex again("Writing to file " + dir.Path() +
                           R"(/errors\.log works again; ([0-9]+) lines were lost\.)");
    std::smatch m;
    const std::string errorsText = testsupport::ReadFile(errors);
    ASSERT_TRUE(std::regex_search(errorsText, m, again)) << errorsText;
    EXPECT_GE(std::stoi(m[1]), 3);
}

// The logger's worker reports its own write failures through the logs, and holds its logger while the
// report is delivered. Logs let go at that moment must still end the worker from the thread that lets
// them go: a worker left with the last reference would wait for itself to end and abort the process.
std::atomic<bool> g_logsLetGo{false};
std::atomic<bool> g_workerHolds{false};

void HoldTheLoggerWhileItsReportIsDelivered(const libv::LogNote& note)
{
    if (std::string_view(note.message).find("works again") == std::string_view::npos || g_workerHolds)
        return;
    const std::shared_ptr<CLogger> held = libv::CurrentLogger();
    if (!held)
        return;
    g_workerHolds = true;
    const auto bound = std::chrono::steady_clock::now() + testsupport::EventBound;
    while (!g_logsLetGo && held->Running() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

template <typename Condition> bool WaitFor(Condition condition)
{
    const auto bound = std::chrono::steady_clock::now() + testsupport::EventBound;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= bound)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(NyLogWriters, LogsLetGoWhileTheWorkerReportsATroubleEndCleanly)
{
    const testsupport::TempDir dir("letgo");
    const std::string events = dir / "events.log";
    const std::string errors = dir / "errors.log";
    util_init(events.c_str(), errors.c_str(), "LETGO", nullptr);
    std::shared_ptr<CLogger> logger = libv::CurrentLogger();
    ASSERT_TRUE(logger);
    testing::internal::CaptureStderr();
    nytest::SetLineHook(HoldTheLoggerWhileItsReportIsDelivered);
    // Events are written by the worker alone: it meets the failure and the recovery itself.
    Platform::FailFileStep(Platform::FileStep::Write, ENOSPC, 1000000);
    event("while the disk is full");
    const bool failed = WaitFor([&] { return logger->Lost() > 0; });
    Platform::ClearFileFaults();
    event("after the disk has room");
    const bool holds = failed && WaitFor([] { return g_workerHolds.load(); });
    const std::weak_ptr<CLogger> watched = logger;
    logger.reset();
    shutdown_logs();
    g_logsLetGo = true;
    // The worker has ended with the logs let go: nothing of the logger is left.
    EXPECT_TRUE(WaitFor([&] { return watched.expired(); }));
    nytest::SetLineHook(nullptr);
    testing::internal::GetCapturedStderr();
    util_set_mark("");
    EXPECT_TRUE(failed) << "the worker's write did not fail";
    EXPECT_TRUE(holds) << "the worker did not report the recovery";
}

// A file-size limit reached in the middle of a line (a disk that fills), in the events log's file and
// in an errors file: the line is torn, the ones written while the limit holds are lost and reported
// once; once there is room again the next line starts on a line of its own.
void WriteBeyondTheSizeLimit(const std::string& folder)
{
    const std::string path = folder + "/limited.log";
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        EndWith("no limit");
    const rlimit before = limit;
    std::string wrong;
    // The reports go to standard error, here a pipe (the death test watches the real one, and a file
    // would be held to the limit too).
    int reports[2];
    const int realStderr = ::dup(2);
    if (::pipe(reports) != 0 || realStderr < 0 || ::dup2(reports[1], 2) < 0)
        EndWith("standard error cannot be redirected");
    {
        CLogger logger(path, Plain);
        auto line = [&logger](const std::string& text)
        {
            auto* message = new LogMessage(SyslogLevel::Info, 1);
            message->AddString(text.c_str());
            SubmitLogMessage(message, logger);
            logger.Drain();
        };
        line("first line\n");
        limit.rlim_cur = 64;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            EndWith("the limit cannot be set");
        line("second line, longer than the room the limit leaves in the file: " + std::string(40, 'x') +
             "\n");
        line("third line, lost as well\n");
        if (::setrlimit(RLIMIT_FSIZE, &before) != 0)
            EndWith("the limit cannot be lifted");
        line("fourth line\n");
        if (logger.Lost() != 2)
            wrong += std::to_string(logger.Lost()) + " lost, not 2. ";
    }
    // The same for an errors file.
    const std::string errors = folder + "/limited-errors.log";
    util_init(nullptr, errors.c_str(), nullptr, nullptr);
    error("first error");
    limit.rlim_cur = std::filesystem::file_size(errors) + 20;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        EndWith("the limit cannot be set");
    error("second error, longer than the room the limit leaves");
    error("third error");
    if (::setrlimit(RLIMIT_FSIZE, &before) != 0)
        EndWith("the limit cannot be lifted");
    error("fourth error");
    const std::vector<std::string> errorLines = FileLines(testsupport::ReadFile(errors));
    // The failure's own report, written while the limit held, was lost with the two errors.
    if (errorLines.size() != 4 || !errorLines[0].ends_with("Error: first error") ||
        errorLines[1].rfind("E: ", 0) != 0 || errorLines[1].find("third") != std::string::npos ||
        !errorLines[2].ends_with("Error: fourth error") ||
        !errorLines[3].ends_with("Error: Writing to file " + errors + " works again; 3 lines were lost."))
        wrong += "the errors file holds: " + testsupport::ReadFile(errors) + ". ";
    std::fflush(stderr);
    ::dup2(realStderr, 2);
    ::close(reports[1]);
    std::string report;
    char chunk[512];
    for (ssize_t n; (n = ::read(reports[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<std::size_t>(n));
    const std::vector<std::string> lines = FileLines(testsupport::ReadFile(path));
    if (lines.size() != 3 || lines[0] != "first line" || lines[1].rfind("second line", 0) != 0 ||
        lines[2] != "fourth line")
        wrong += "the file holds: " + testsupport::ReadFile(path) + ". ";
    if (Occurrences(report, "Failed to write to file " + path + ". ") != 1 ||
        Occurrences(report, "Writing to file " + path + " works again; 2 messages were lost.") != 1 ||
        Occurrences(report, "Failed to write to file " + errors + ". ") != 1 ||
        Occurrences(report, "Writing to file " + errors + " works again; 3 lines were lost.") != 1)
        wrong += "standard error: " + report;
    EndWith(wrong);
}

TEST(NyLogWritersDeathTest, AfterTheSizeLimitWasReachedLaterLinesStartOnTheirOwnLine)
{
    const testsupport::TempDir dir("sizelimit");
    EXPECT_EXIT(WriteBeyondTheSizeLimit(dir.Path()), testing::ExitedWithCode(0), "intact");
}

// Two runs of failed writes (a disk full twice): each end of a run reports the lines lost in that run
// alone, and since nothing of a failed line was written, no empty line is left in the files.
TEST(NyLogWriters, EachRunOfFailedWritesReportsItsOwnLossAndLeavesNoEmptyLine)
{
    const testsupport::TempDir dir("tworuns");
    const std::string events = dir / "events.log";
    const std::string errors = dir / "errors.log";
    util_init(events.c_str(), errors.c_str(), "RUNS", nullptr);
    error("before the disk filled");
    testing::internal::CaptureStderr();
    constexpr int LinesPerRun = 3;
    for (int run = 0; run < 2; ++run)
    {
        Platform::FailFileStep(Platform::FileStep::Write, ENOSPC, 1000000);
        for (int i = 0; i < LinesPerRun; ++i)
            error("run %d, while the disk is full %d", run, i);
        Platform::ClearFileFaults();
        error("run %d, after the disk has room", run);
        // The line after the run is in both files (the logger's worker writes the events file) before
        // the next run fills the disk again: otherwise the two runs would be one.
        const std::string after = "run " + std::to_string(run) + ", after the disk has room";
        ASSERT_TRUE(WaitFor(
            [&]
            {
                return testsupport::ReadFile(events).find(after) != std::string::npos &&
                       testsupport::ReadFile(errors).find(after) != std::string::npos;
            }))
            << after;
    }
    shutdown_logs();
    const std::string stderrText = testing::internal::GetCapturedStderr();
    util_set_mark("");

    for (const std::string& file : {events, errors})
    {
        // The run's lines, with the failure's own reports (which the logger's worker may write after
        // the run): a few more than the run's lines, never those of both runs.
        const std::regex again("Writing to file " + file +
                               R"( works again; ([0-9]+) (lines|messages) were lost\.)");
        std::vector<int> counts;
        for (std::sregex_iterator m(stderrText.begin(), stderrText.end(), again), end; m != end; ++m)
            counts.push_back(std::stoi((*m)[1]));
        ASSERT_EQ(counts.size(), 2u) << file << ":\n" << stderrText;
        for (const int lost : counts)
        {
            EXPECT_GE(lost, LinesPerRun) << file;
            EXPECT_LE(lost, LinesPerRun + 3) << file;
        }
        const std::string text = testsupport::ReadFile(file);
        EXPECT_EQ(Occurrences(text, ", after the disk has room"), 2) << file;
        for (const std::string& line : FileLines(text))
            EXPECT_FALSE(line.empty()) << file << ":\n" << text;
    }
}

// A rotation due where the copy cannot be made (a folder stands at the copy's name): the opening of the
// thread's first log raises after four tries, and their reports, which no log shows yet, reach
// standard error. Once the copy can be made, the next opening of the path rotates and writes.
void RotateWhereTheRenameIsRefused(const std::string& folder)
{
    const std::string path = folder + "/refused.log";
    const std::string ini = folder + "/vesk.ini";
    testsupport::WriteFile(ini,
                           testsupport::IniText().Section("logfile").Key("rotate", "refused.log,1").Text());
    testsupport::WriteFile(path, "yesterday\r\n");
    std::filesystem::create_directory(path + ".1");
    libv::SetCreationTimeSource(
        [](const std::string&, int64_t& seconds)
        {
            seconds = static_cast<int64_t>(std::time(nullptr)) - 86400;
            return 0;
        });
    int pauses = 0;
    libv::SetFileRetryPause([&pauses](int) { ++pauses; });
    std::string wrong;
    testing::internal::CaptureStderr();
    std::string raised;
    try
    {
        util_init(nullptr, path.c_str(), nullptr, ini.c_str());
    }
    catch (const std::filesystem::filesystem_error& e)
    {
        raised = e.what();
    }
    const std::string reports = testing::internal::GetCapturedStderr();
    if (raised.find("rename") == std::string::npos)
        wrong += "the rotation raised no rename error. ";
    const std::string refused = "rename(" + path + " -> " + path + ".1) failed. " + std::strerror(EISDIR);
    if (Occurrences(reports, refused) != 4 || pauses != 4)
        wrong += std::to_string(pauses) + " pauses; standard error: " + reports + ". ";
    std::filesystem::remove(path + ".1");
    util_init(nullptr, path.c_str(), nullptr, ini.c_str());
    error("after the copy could be made");
    libv::SetCreationTimeSource({});
    libv::SetFileRetryPause({});
    if (testsupport::ReadFile(path + ".1") != "yesterday\r\n")
        wrong += "the file was not rotated. ";
    if (testsupport::ReadFile(path).find("Error: after the copy could be made\r\n") == std::string::npos)
        wrong += "the log holds: " + testsupport::ReadFile(path) + ". ";
    EndWith(wrong);
}

TEST(NyLogWritersDeathTest, ARotationThatCannotRenameIsReportedAndALaterOpeningWrites)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const testsupport::TempDir dir("norename");
    EXPECT_EXIT(RotateWhereTheRenameIsRefused(dir.Path()), testing::ExitedWithCode(0), "intact");
}

// What the rotation settings make the opening of a thread's first log (an errors file, no events log
// in the process) refuse or leave out reaches standard error, as no log shows it yet.
void RefuseAtTheFirstOpening(const std::string& folder)
{
    struct Case
    {
        std::string file;
        testsupport::IniText settings;
        std::string report;
    };
    std::tm today{};
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &today);
    const std::vector<Case> cases = {
        {"option.log", testsupport::IniText().Section("logfile").Key("rotate", "option.log"),
         "!Invalid rotate option 'option.log'. Expected format is '<filename>,<rotate_times>' e.g. "
         "'events.log,3'"},
        {"depth.log", testsupport::IniText().Section("files").Key("logdepth", 1000),
         "!Invalid logdepth 1000 in [files]: at most 999 copies are kept. The logs are not rotated."},
        {"today.log", testsupport::IniText().Section("logfile").Key("rotate", "today.log,2"),
         "Info: Rotation is not started. The creation day of the " + folder + "/today.log is " +
             std::to_string(today.tm_mday) + "(today)."},
    };
    libv::SetCreationTimeSource(
        [now](const std::string&, int64_t& seconds)
        {
            seconds = static_cast<int64_t>(now);
            return 0;
        });
    std::string wrong;
    for (const Case& c : cases)
    {
        const std::string path = folder + "/" + c.file;
        testsupport::WriteFile(path, "made today\r\n");
        const std::string ini = testsupport::WriteFile(folder + "/" + c.file + ".ini", c.settings.Text());
        std::string reports;
        std::thread(
            [&]
            {
                testing::internal::CaptureStderr();
                util_init(nullptr, path.c_str(), nullptr, ini.c_str());
                reports = testing::internal::GetCapturedStderr();
            })
            .join();
        if (Occurrences(reports, c.report + "\n") != 1)
            wrong += c.file + ": standard error: " + reports + ". ";
    }
    libv::SetCreationTimeSource({});
    EndWith(wrong);
}

TEST(NyLogWritersDeathTest, WhatTheFirstOpeningRefusesReachesStandardError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const testsupport::TempDir dir("firstrefusal");
    EXPECT_EXIT(RefuseAtTheFirstOpening(dir.Path()), testing::ExitedWithCode(0), "intact");
}

// The logs' files are not inherited by the programs the host starts.
TEST(NyLogWriters, TheLogsDescriptorsAreClosedOnExec)
{
    const testsupport::TempDir dir("cloexec");
    const std::string events = dir / "events.log";
    const std::string errors = dir / "errors.log";
    util_init(events.c_str(), errors.c_str(), nullptr, nullptr);
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        std::error_code gone;
        const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
        if (target != events && target != errors)
            continue;
        ++seen;
        const int fd = std::stoi(entry.path().filename().string());
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << target;
    }
    shutdown_logs();
    EXPECT_GE(seen, 3); // the events file twice (its record and the logger), the errors file once
}

} // namespace
