// The event, error and network-event logs: the line forms with their headers, where each kind goes,
// debug levels, cut lines, the settings of init_eventlog, shared files and the registry's limit, and
// the logger's end.

#include "RuntimeLogCapture.h"
#include "runtime/Banner.h"
#include "runtime/Errors.h"
#include "runtime/EventRegistry.h"
#include "runtime/Log.h"
#include "runtime/Logger.h"

#include "platform/Program.h"
#include "platform/SystemText.h"
#include "platform/ThreadIdentity.h"
#include "testsupport/IniText.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The header's time: "14 Dec 26 (Mon) 16:09:36.123".
const std::string Time = R"([ 1-3]\d [A-Z][a-z]{2} \d\d \([A-Z][a-z]{2}\) \d\d:\d\d:\d\d\.\d{3})";

std::string Escaped(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// "(pid:tid:mark): " or "(pid:tid): " of the calling thread.
std::string Ids(const std::string& mark)
{
    return Escaped("(" + std::to_string(::getpid()) + ":" + std::to_string(Platform::CurrentThreadId()) +
                   (mark.empty() ? "" : ":" + mark) + "): ");
}

class NyEventLog : public testing::Test
{
protected:
    void SetUp() override
    {
        nytest::ClearLines();
        SetDebugLevel(0);
        util_init(Events().c_str(), Errors().c_str(), "AB", nullptr);
    }
    void TearDown() override
    {
        shutdown_logs();
        util_set_mark("");
        setbanner("");
        unsetbanner_ptr();
        SetDebugLevel(0);
    }
    std::string Events() const { return m_dir / "events.log"; }
    std::string Errors() const { return m_dir / "errors.log"; }
    // The events file once the logger has written everything queued.
    std::string EventsText()
    {
        shutdown_logs();
        return m_dir.Read("events.log");
    }

    testsupport::TempDir m_dir{"eventlog"};
};

TEST_F(NyEventLog, AnErrorLineReachesTheErrorsAndEventsFilesBeforeTheCallReturns)
{
    error("x=%d", 5);
    const std::string line =
        Time + " " + Ids("AB") + "Running " + Escaped(Platform::ProgramPath()) + ": Error: x=5";
    EXPECT_TRUE(std::regex_match(m_dir.Read("errors.log"), std::regex("E: " + line + "\r\n")))
        << m_dir.Read("errors.log");
    EXPECT_TRUE(std::regex_match(m_dir.Read("events.log"), std::regex("E: " + line + "\n")))
        << m_dir.Read("events.log");

    util_set_mark("");
    warning("w");
    event("an event");
    const std::string events = EventsText();
    EXPECT_TRUE(
        std::regex_search(events, std::regex("\nW: " + Time + " " + Ids("") + "Running .*: Warning: w\n")))
        << events;
    EXPECT_TRUE(std::regex_search(events, std::regex("\nV: " + Time + " " + Ids("") + "an event\n$")))
        << events;
    EXPECT_EQ(m_dir.Read("errors.log").find("an event"), std::string::npos); // events stay out of it
}

TEST_F(NyEventLog, SystemErrorLinesNameThePlaceAndTheError)
{
    place("D:\\src\\reader\\x.cpp", 12);
    Platform::SetLastSystemError(EACCES);
    oserrori("msg");
    Platform::SetLastSystemError(ECONNRESET);
    socerrori_ex("/src/net/y.cpp", 7, "sent %d", 3);
    const std::string errors = m_dir.Read("errors.log");
    const std::string access = Escaped(Platform::SystemErrorText(EACCES));
    const std::string reset = Escaped(Platform::SystemErrorText(ECONNRESET));
    EXPECT_TRUE(
        std::regex_search(errors, std::regex("^O: .*: \\(x\\.cpp at 12\\) msg OS error description: \\[" +
                                             std::to_string(EACCES) + "\\] \\[" + access + "\\]\\.\r\n")))
        << errors;
    EXPECT_TRUE(std::regex_search(
        errors, std::regex("\nS: .*: \\(y\\.cpp at 7\\) sent 3OS error description: " + reset + "\\.\r\n$")))
        << errors;
}

TEST_F(NyEventLog, DebugEventsFollowTheDebugLevel)
{
    SetDebugLevel(2);
    devent(3, "hidden");
    EXPECT_EQ(SetDebugLevel(3), 2);
    devent(3, "three");
    devent(-3, "minus");
    devent(0, "zero");
    EXPECT_EQ(SetDebugLevel(-1), 3);
    EXPECT_EQ(GetDebugLevel(), 3);
    const std::string events = EventsText();
    EXPECT_EQ(events.find("hidden"), std::string::npos);
    EXPECT_TRUE(std::regex_search(events, std::regex("^3: " + Time + " .*three\n"))) << events;
    EXPECT_TRUE(std::regex_search(events, std::regex("\n-: " + Time + " .*minus\n"))) << events;
    EXPECT_TRUE(std::regex_search(events, std::regex("\n0: " + Time + " .*zero\n$"))) << events;
}

TEST_F(NyEventLog, ALongLineIsCutTo2000BytesEndingInDots)
{
    const std::string longText(5000, 'x');
    error("%s", longText.c_str());
    exc_h_print("%s", "report line");
    const std::string events = m_dir.Read("events.log"); // both kinds are written before they return
    const std::size_t cut = events.find("...\n");
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(cut + 4, 2000u);
    EXPECT_TRUE(std::regex_match(events.substr(2000), std::regex("F: " + Time + " .*report line\n")))
        << events.substr(2000);
    const std::string errors = m_dir.Read("errors.log");
    EXPECT_EQ(errors.size(), 2001u); // the line feed at byte 2000 becomes CR LF
    EXPECT_EQ(errors.substr(1996), "...\r\n");
    EXPECT_EQ(errors.find("report line"), std::string::npos);
}

TEST_F(NyEventLog, NetworkEventsAreTheBareTextInTheThreadsOwnFile)
{
    libv::Events<libv::NetEventsTlsPtr>::Instance().SetThreadFile((m_dir / "net.log").c_str(), nullptr);
    netevent("abc\n");
    EXPECT_EQ(m_dir.Read("net.log"), "abc\r\n");
    std::thread([] { netevent("other thread\n"); }).join(); // a thread without the file writes nowhere
    EXPECT_EQ(m_dir.Read("net.log"), "abc\r\n");
    const std::string longText(5000, 'n');
    netevent("%s", longText.c_str());
    EXPECT_EQ(m_dir.Read("net.log"), "abc\r\n" + std::string(1996, 'n') + "...\r\n");
    EXPECT_EQ(EventsText(), "");
    EXPECT_EQ(m_dir.Read("errors.log"), "");
}

TEST_F(NyEventLog, NetutilInitOpensStatsNeteventLogBesideTheProgram)
{
    const std::filesystem::path stats = std::filesystem::path(Platform::ProgramDirectory()) / "stats";
    const bool made = !std::filesystem::exists(stats);
    netutil_init();
    const std::string token = "net " + std::to_string(::getpid()) + "\n";
    netevent("%s", token.c_str());
    const std::string text = testsupport::ReadFile((stats / "netevent.log").string());
    EXPECT_NE(text.find("net " + std::to_string(::getpid()) + "\r\n"), std::string::npos);
    if (made)
    {
        std::error_code ec;
        std::filesystem::remove_all(stats, ec);
    }
}

TEST_F(NyEventLog, AfterShutdownEventsWaitForTheNextOpening)
{
    event("before");
    shutdown_logs();
    event("between");
    util_init(Events().c_str(), nullptr, nullptr, nullptr);
    event("after");
    const std::string events = EventsText();
    EXPECT_NE(events.find("before"), std::string::npos);
    EXPECT_EQ(events.find("between"), std::string::npos);
    EXPECT_NE(events.find("after"), std::string::npos);
}

TEST_F(NyEventLog, TheBannerEndsTheHeader)
{
    const std::string wide(300, 'b');
    setbanner(wide.c_str());
    error("cut");
    const char* own = "pointer text ";
    setbanner_ptr(own);
    setbanner("second ");
    error("by pointer");
    unsetbanner_ptr();
    error("by text");
    const std::string errors = m_dir.Read("errors.log");
    EXPECT_NE(errors.find("): " + std::string(256, 'b') + "Running"), std::string::npos) << errors;
    EXPECT_NE(errors.find("): pointer text Running"), std::string::npos) << errors;
    EXPECT_NE(errors.find("): second Running"), std::string::npos) << errors;
}

// A locale such as a host program takes with setlocale(LC_ALL, "") under LANG=fr_FR: a decimal comma,
// French month and day names. It is made for the test with the system's localedef from a source and a
// character map written here, so that no installed locale data is needed, and set for the whole process
// (the logger's worker included) until the end of the object.
class HostLocale
{
public:
    explicit HostLocale(const testsupport::TempDir& dir)
    {
        dir.Write("ascii.cm", AsciiMap());
        dir.Write("host.src", R"(LC_NUMERIC
decimal_point ","
thousands_sep "."
grouping 3;3
END LC_NUMERIC
LC_TIME
abday "dim.";"lun.";"mar.";"mer.";"jeu.";"ven.";"sam."
day "dimanche";"lundi";"mardi";"mercredi";"jeudi";"vendredi";"samedi"
abmon "janv.";"fevr.";"mars";"avr.";"mai";"juin";"juil.";"aout";"sept.";"oct.";"nov.";"dec."
mon "janvier";"fevrier";"mars";"avril";"mai";"juin";"juillet";"aout";"septembre";"octobre";"novembre";"decembre"
d_t_fmt "%a %d %b %Y %T"
d_fmt "%d/%m/%Y"
t_fmt "%T"
am_pm "";""
t_fmt_ampm ""
END LC_TIME
)");
        std::filesystem::create_directories(dir / "locales");
        // -c writes the locale although the source leaves the other categories to their defaults (and
        // then answers 1).
        const int status =
            Run({"localedef", "-c", "-f", dir / "ascii.cm", "-i", dir / "host.src", dir / "locales/host_FR"});
        if (status != 0 && status != 1)
        {
            m_why = "localedef could not be run or failed (status " + std::to_string(status) + ")";
            return;
        }
        m_previous = std::setlocale(LC_ALL, nullptr);
        m_path.emplace("LOCPATH", dir / "locales");
        m_all.emplace("LC_ALL", "host_FR");
        if (std::setlocale(LC_ALL, "") == nullptr)
            m_why = "the locale localedef made cannot be set";
        else if (std::string(std::localeconv()->decimal_point) != ",")
            m_why = "the locale made has no decimal comma";
    }
    ~HostLocale()
    {
        if (!m_previous.empty())
            std::setlocale(LC_ALL, m_previous.c_str());
    }
    HostLocale(const HostLocale&) = delete;
    HostLocale& operator=(const HostLocale&) = delete;

    // Empty once the locale is set; else why it is not.
    const std::string& Why() const { return m_why; }

private:
    static std::string AsciiMap()
    {
        std::string map = "<code_set_name> HOST-ASCII\n<comment_char> %\n<escape_char> /\n"
                          "<mb_cur_min> 1\n<mb_cur_max> 1\nCHARMAP\n";
        for (int c = 0; c < 128; ++c)
        {
            char line[32];
            std::snprintf(line, sizeof line, "<U%04X> /x%02x\n", c, c);
            map += line;
        }
        return map + "END CHARMAP\n";
    }
    // Runs the program found on PATH with its output discarded; its exit status, or -1.
    static int Run(std::vector<std::string> argv)
    {
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    std::string m_previous;
    std::optional<testsupport::ScopedEnvironment> m_path;
    std::optional<testsupport::ScopedEnvironment> m_all;
    std::string m_why;
};

// A host program that set a locale of its own gets the logs' numbers and dates as in the C locale: the
// header's date in English names, a double parameter with a decimal point and no grouping, the digits
// "%f" gives in the C locale.
TEST_F(NyEventLog, UnderTheHostsLocaleTheHeadersDateAndTheNumbersAreThoseOfTheCLocale)
{
    const std::vector<double> values = {2.5,
                                        -1234567.125,
                                        0.1,
                                        -0.0,
                                        1e300,
                                        std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::quiet_NaN()};
    std::vector<std::string> expected;
    for (const double value : values)
    {
        char text[400];
        std::snprintf(text, sizeof text, "%f", value); // still in the C locale
        expected.emplace_back(text);
    }
    ASSERT_EQ(expected[1], "-1234567.125000");

    const testsupport::TempDir localeDir("hostlocale");
    const HostLocale locale(localeDir);
    if (!locale.Why().empty())
        GTEST_SKIP() << "no locale with a decimal comma could be made: " << locale.Why();
    char probe[32];
    std::snprintf(probe, sizeof probe, "%f", 2.5);
    ASSERT_STREQ(probe, "2,500000"); // the host's printf does follow its locale

    util_set_mark("");
    event("under the host's locale");
    {
        CLogger logger(m_dir / "numbers.log", Stamped);
        for (const double value : values)
        {
            auto* message = new LogMessage(SyslogLevel::Warning, 7);
            message->AddScalar(SyslogParamType::Double, &value, sizeof value);
            message->AddString("");
            message->AddString("|");
            SubmitLogMessage(message, logger);
        }
    }
    const std::string events = EventsText();
    EXPECT_TRUE(std::regex_search(
        events, std::regex("(^|\n)V: " + Time + " " + Ids("") + "under the host's locale\n")))
        << events;
    std::istringstream lines(m_dir.Read("numbers.log"));
    std::string line;
    std::getline(lines, line); // the text before the first header's line break
    for (const std::string& number : expected)
    {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.substr(24), "<" + number + " |") << line;
    }
}

TEST(NyEventLogSettings, InitEventlogReadsTheFileNamesFromTheSettings)
{
    const testsupport::TempDir dir("eventini");
    const std::string before = std::filesystem::current_path().string();
    const std::string ini = testsupport::IniText()
                                .Section("Files")
                                .Key("EventsLogFileName", "my.log")
                                .Key("LogFilesFolderName", dir / "logs")
                                .Key("ErrorsLogFileName", dir / "direct/err.log")
                                .WriteTo(dir, "vesk.ini");
    init_errorlog(nullptr, nullptr, ini.c_str());
    init_eventlog(nullptr, "SET", ini.c_str());
    error("configured");
    EXPECT_EQ(std::filesystem::current_path().string(), before);
    EXPECT_NE(dir.Read("logs/my.log").find("SET): Running"), std::string::npos);
    EXPECT_NE(dir.Read("direct/err.log").find("Error: configured"), std::string::npos);
    EXPECT_FALSE(dir.Exists("logs/err.log"));
    shutdown_logs();

    // A relative folder is beside the program, whatever the current directory.
    const std::string folder = "logs-" + std::to_string(::getpid());
    const std::string relative = testsupport::IniText()
                                     .Section("Files")
                                     .Key("EventsLogFileName", "my.log")
                                     .Key("LogFilesFolderName", folder)
                                     .WriteTo(dir, "rel.ini");
    init_eventlog(nullptr, nullptr, relative.c_str());
    event("beside");
    shutdown_logs();
    const std::filesystem::path beside = std::filesystem::path(Platform::ProgramDirectory()) / folder;
    EXPECT_NE(testsupport::ReadFile((beside / "my.log").string()).find("beside"), std::string::npos);
    std::error_code ec;
    std::filesystem::remove_all(beside, ec);
    util_set_mark("");
}

TEST(NyEventLogSettings, ThreadsShareAFileAndTheRegistryHoldsForty)
{
    struct SlotsTag
    {
    };
    using Registry = libv::Events<SlotsTag>;
    const testsupport::TempDir dir("slots");
    const std::string shared = dir / "shared.log";
    Registry::Instance().SetThreadFile(shared.c_str(), nullptr);
    const libv::EventsRef mine = Registry::ThreadFile();
    libv::EventsRef theirs;
    std::thread(
        [&]
        {
            Registry::Instance().SetThreadFile(shared.c_str(), nullptr);
            theirs = Registry::ThreadFile();
        })
        .join();
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine, theirs);
    for (int i = 1; i < Registry::Slots; ++i)
    {
        Registry::Instance().SetThreadFile((dir / ("f" + std::to_string(i) + ".log")).c_str(), nullptr);
        EXPECT_TRUE(Registry::ThreadFile()) << i;
    }
    nytest::ClearLines();
    Registry::Instance().SetThreadFile((dir / "f41.log").c_str(), nullptr);
    EXPECT_FALSE(Registry::ThreadFile());
    EXPECT_FALSE(dir.Exists("f41.log"));
    EXPECT_TRUE(nytest::Lines().empty());
}

TEST(NyEventLogSettings, AFileThatCannotBeMadeIsReportedOnce)
{
    const testsupport::TempDir dir("badfile");
    const std::string bad = dir / "blocked.log";
    std::filesystem::create_directory(bad); // a folder where the file should be
    nytest::ClearLines();
    util_init(nullptr, bad.c_str(), nullptr, nullptr);
    EXPECT_FALSE(libv::Events<libv::ErrorsTlsPtr>::ThreadFile() &&
                 libv::Events<libv::ErrorsTlsPtr>::ThreadFile()->provider);
    EXPECT_EQ(nytest::TextsOf("error"), std::vector<std::string>{"Failed to create file " + bad + "."});
    nytest::ClearLines();
    util_init(nullptr, bad.c_str(), nullptr, nullptr); // the failed record is found: nothing new
    EXPECT_TRUE(nytest::TextsOf("error").empty());
}

// A thread whose first log call opens an events file with rotation set, on a day the file was already
// made: the opening reports "Rotation is not started" while it runs, and that line opens the thread's
// errors entry beside the events entry being filled.
TEST(NyEventLogSettings, AThreadsFirstOpeningThatWritesALineKeepsItsFile)
{
    shutdown_logs();
    const testsupport::TempDir dir("firstopen");
    dir.Write("events.log", "made today\n");
    const std::string ini = testsupport::IniText()
                                .Section("Files")
                                .Key("EventsLogFileName", dir / "events.log")
                                .Section("logfile")
                                .Key("rotate", "events.log,3")
                                .WriteTo(dir, "vesk.ini");
    nytest::ClearLines();
    bool opened = false;
    std::thread(
        [&]
        {
            init_eventlog(nullptr, "T", ini.c_str());
            opened = static_cast<bool>(libv::Events<libv::EventsTlsPtr>::ThreadFile());
            event("after the opening");
        })
        .join();
    shutdown_logs();
    EXPECT_TRUE(opened);
    EXPECT_FALSE(nytest::TextsOf("error").empty()); // the opening wrote its line
    EXPECT_NE(dir.Read("events.log").find("after the opening"), std::string::npos);
    util_set_mark("");
}

// A host's own clean-up at a thread's end (a thread-specific value's destructor, run after the
// runtime's record of the thread is freed) may still log.
TEST(NyEventLogThreadEnd, ALineWrittenByAHostsThreadEndCleanUpIsWritten)
{
    libv::PrepareLogs();
    static pthread_key_t key;
    ASSERT_EQ(::pthread_key_create(&key,
                                   [](void* value)
                                   {
                                       // The first round of clean-ups frees the runtime's record; the
                                       // line is written in the second.
                                       if (value == reinterpret_cast<void*>(1))
                                           ::pthread_setspecific(key, reinterpret_cast<void*>(2));
                                       else
                                           error("written at the thread's end");
                                   }),
              0);
    nytest::ClearLines();
    std::thread(
        []
        {
            error("written while the thread runs");
            ::pthread_setspecific(key, reinterpret_cast<void*>(1));
        })
        .join();
    ::pthread_key_delete(key);
    const auto errors = nytest::TextsOf("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors.back(), "written at the thread's end");
}

// A path longer than the 256 characters a file's record holds would be cut into another file's name.
TEST(NyEventLogSettings, APathTheRecordCannotHoldIsRefusedAndTakesNoSlot)
{
    struct LongPathTag
    {
    };
    using Registry = libv::Events<LongPathTag>;
    const testsupport::TempDir dir("longpath");
    const std::string folder = dir / std::string(200, 'd');
    const std::string path = folder + "/" + std::string(288 - folder.size() - 5, 'f') + ".log";
    ASSERT_EQ(path.size(), 288u);
    nytest::ClearLines();
    for (int i = 0; i <= Registry::Slots; ++i)
    {
        Registry::Instance().SetThreadFile(path.c_str(), nullptr);
        EXPECT_FALSE(Registry::ThreadFile()) << i;
    }
    EXPECT_EQ(nytest::TextsOf("error"),
              std::vector<std::string>(Registry::Slots + 1, "Failed to create file " + path + "."));
    EXPECT_FALSE(std::filesystem::exists(folder));
    for (int i = 0; i < Registry::Slots; ++i)
    {
        Registry::Instance().SetThreadFile((dir / ("f" + std::to_string(i) + ".log")).c_str(), nullptr);
        EXPECT_TRUE(Registry::ThreadFile()) << i;
    }
}

// An errors file that cannot be opened is reported in the thread's former errors file; a thread
// without one, in a process without an events log, sees the report on standard error.
TEST(NyEventLogSettings, AFailedOpeningReachesTheFormerErrorsFileOrStandardError)
{
    shutdown_logs();
    const testsupport::TempDir dir("failedopen");
    const std::string former = dir / "former.log";
    const std::string blocked = dir / "blocked.log";
    const std::string alsoBlocked = dir / "also-blocked.log";
    std::filesystem::create_directory(blocked); // folders where the files should be
    std::filesystem::create_directory(alsoBlocked);
    std::thread(
        [&]
        {
            util_init(nullptr, former.c_str(), nullptr, nullptr);
            util_init(nullptr, blocked.c_str(), nullptr, nullptr);
        })
        .join();
    EXPECT_NE(dir.Read("former.log").find("Error: Failed to create file " + blocked + ".\r\n"),
              std::string::npos);

    std::string errorStream;
    std::thread(
        [&]
        {
            testing::internal::CaptureStderr();
            util_init(nullptr, alsoBlocked.c_str(), nullptr, nullptr);
            errorStream = testing::internal::GetCapturedStderr();
        })
        .join();
    EXPECT_NE(errorStream.find("Failed to create file " + alsoBlocked + ".\n"), std::string::npos)
        << errorStream;
}

// Forwarding stays on for the rest of the process: the test runs in a process of its own.
static void ForwardToConsole(const std::string& folder)
{
    EnableForwardLogToConsole();
    util_init((folder + "/ev.log").c_str(), (folder + "/er.log").c_str(), "", nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    error("to the error console");
    event("to the event console");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    shutdown_logs();
    const bool ok = err.find("Error: to the error console\r\n") != std::string::npos &&
                    err.find("event console") == std::string::npos &&
                    out.find("to the event console\r\n") != std::string::npos &&
                    out.find("error console") == std::string::npos;
    std::fprintf(stderr, "%s", ok ? "forwarded" : ("stdout: " + out + " stderr: " + err).c_str());
    std::exit(ok ? 0 : 1);
}

TEST(NyEventLogConsole, ForwardedLinesReachTheConsoleStreams)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const testsupport::TempDir dir("console");
    EXPECT_EXIT(ForwardToConsole(dir.Path()), testing::ExitedWithCode(0), "forwarded");
}

// Started with standard error closed (a daemon's state): the logs opened first never take its number, so
// that what the runtime reports on standard error goes nowhere instead of raw into a log.
static void LogWithStandardErrorClosed(const std::string& folder)
{
    ::close(STDERR_FILENO);
    util_init((folder + "/ev.log").c_str(), (folder + "/er.log").c_str(), "", nullptr);
    std::fprintf(stderr, "a report on standard error\n");
    std::fflush(stderr);
    error("x=%d", 5);
    shutdown_logs();
    const bool closed = ::fcntl(STDERR_FILENO, F_GETFD) == -1;
    std::ifstream in(folder + "/er.log", std::ios::binary);
    const std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool ok = closed && errors.find("Error: x=5\r\n") != std::string::npos &&
                    errors.find("a report on standard error") == std::string::npos;
    std::exit(ok ? 0 : 1);
}

TEST(NyEventLogConsole, LogsOpenedWithStandardErrorClosedStayOffIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const testsupport::TempDir dir("noerr");
    EXPECT_EXIT(LogWithStandardErrorClosed(dir.Path()), testing::ExitedWithCode(0), "");
}

} // namespace
