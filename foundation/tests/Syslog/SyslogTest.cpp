#include "foundation/Syslog/Syslog.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/Files/Resources.h"
#include "foundation/Syslog/MessageCatalog.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Utils/Calendar.h"
#include "platform/EventLog.h"
#include "platform/FileFaults.h"
#include "testsupport/Bounds.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"
#include "testsupport/Waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using testsupport::CountOf;
using testsupport::ReadFile;
using testsupport::WriteFile;

SyslogDataPtr Message(SyslogLevel level, uint32_t code, const std::string& param)
{
    auto message = std::make_unique<CSyslogData>(level, code);
    message->AddString(param.c_str());
    return message;
}

// Every test runs in a fresh temporary folder that stands in for the program's folder, so the settings
// file is <tmp>/app.ini and the default log <tmp>/logs/app.log.
class SyslogTest : public ::testing::Test
{
protected:
    void SetUp() override { Library::FileUtils::SetModuleDirectoryOverride(m_dir.string()); }

    void TearDown() override
    {
        Library::FileUtils::SetModuleDirectoryOverride("");
        EmbedBuiltInSyslogCatalog();
    }

    void Settings(const std::string& filesSection)
    {
        WriteFile(m_dir / "app.ini", "[Files]\r\n" + filesSection);
    }

    fs::path DefaultLog() const { return m_dir / "logs" / "app.log"; }

    bool Init(CSyslog& log) { return log.Init(nullptr, "app", "Files", ""); }

    const testsupport::TempDir m_folder{"syslog"};
    const fs::path m_dir{m_folder.Path()};
};
} // namespace

TEST(SyslogHeader, FieldsAndWidths)
{
    const auto stamp =
        Library::Utils::CDateTime::FromDateTime(20240305, Library::Utils::PackTime(9, 7, 2, 45));
    EXPECT_EQ(CSyslog::FormatHeader(stamp, 1234, 'W', 0, false),
              "\n05 Mar 24 09:07:02.045<tid=01234><W>(000): ");
    EXPECT_EQ(CSyslog::FormatHeader(stamp, 123456, 'E', 1234, false),
              "\n05 Mar 24 09:07:02.045<tid=123456><E>(1234): ");
    const auto late =
        Library::Utils::CDateTime::FromDateTime(20311231, Library::Utils::PackTime(23, 59, 59, 999));
    EXPECT_EQ(CSyslog::FormatHeader(late, 4294967295u, 'I', 7, true),
              "\n31 Dec 31 23:59:59.999000<tid=4294967295><I>(007): ");
    // The largest header still fits its 63 characters.
    EXPECT_LE(CSyslog::FormatHeader(late, 4294967295u, 'I', 99999999999999u, true).size(), 63u);
}

TEST(SyslogUrgency, MaskWordsAndSeverities)
{
    struct Case
    {
        std::vector<std::string> words;
        uint32_t mask;
    };
    const std::vector<Case> cases = {
        {{"HIGH", "LOW", "NORMAL"}, 14},
        {{"HIGH"}, 8},
        {{"LOW", "LOW"}, 2},
        {{"NONE"}, 0},
        {{"HIGH", "NONE"}, 0},
        {{"NONE", "HIGH"}, 0},
        {{"high"}, 0},
        {{"HIGH ", " LOW"}, 0},
        {{"NORMAL", "other"}, 4},
        {{}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseUrgencyMask(c.words), c.mask) << ::testing::PrintToString(c.words);

    EXPECT_TRUE(CSyslog::IsUrgencyEnabled(2, SyslogUrgencyLow));
    EXPECT_TRUE(CSyslog::IsUrgencyEnabled(3, SyslogUrgencyNormal));
    EXPECT_TRUE(CSyslog::IsUrgencyEnabled(1, SyslogUrgencyHigh));
    EXPECT_FALSE(CSyslog::IsUrgencyEnabled(1, SyslogUrgencyLow | SyslogUrgencyNormal));
    EXPECT_FALSE(CSyslog::IsUrgencyEnabled(0, 14));
    EXPECT_FALSE(CSyslog::IsUrgencyEnabled(4, 14));
    EXPECT_FALSE(CSyslog::IsUrgencyEnabled(1, 0));
}

TEST_F(SyslogTest, DefaultsWriteErrorWarningInfoButNoDebug)
{
    Settings("");
    {
        CSyslog log;
        ASSERT_TRUE(Init(log));
        EXPECT_EQ(log.GetSettingsFileName(), "app.ini");
        EXPECT_EQ(log.GetLogFileName(), DefaultLog().string());
        EXPECT_NE(log.GetScheme(), nullptr);
        EXPECT_EQ(log.GetUrgencyMask(SyslogLevel::Error), 14u);
        EXPECT_EQ(log.GetUrgencyMask(SyslogLevel::Warning), 14u);
        EXPECT_EQ(log.GetUrgencyMask(SyslogLevel::Info), 14u);
        EXPECT_EQ(log.GetUrgencyMask(SyslogLevel::Debug), 0u);
        CSyslog::Submit(AppendSyslogParam(NewSyslogError(Syslog::Error::ErrorFreeTextLow, log), "low error"),
                        log);
        CSyslog::Submit(
            AppendSyslogParam(NewSyslogWarning(Syslog::Warning::WarningFreeTextNormal, log), "warn"), log);
        CSyslog::Submit(AppendSyslogParam(NewSyslogInfo(Syslog::Info::InfoThreadStarted, log), "T1"), log);
        // There is no Debug builder; a Debug message built directly is dropped by its mask.
        CSyslog::Submit(Message(SyslogLevel::Debug, Syslog::Debug::DebugFreeText, "debug"), log);
        // An id the catalog lacks is dropped too.
        CSyslog::Submit(Message(SyslogLevel::Info, 147, "unknown"), log);
    }
    const std::string text = ReadFile(DefaultLog());
    EXPECT_NE(text.find("<E>(00"), std::string::npos);
    EXPECT_NE(text.find("): [ERROR] low error"), std::string::npos) << text;
    EXPECT_NE(text.find("><W>("), std::string::npos);
    EXPECT_NE(text.find("): [WARNING] warn"), std::string::npos) << text;
    EXPECT_NE(text.find("): Thread T1 has been started."), std::string::npos) << text;
    EXPECT_EQ(text.find("debug"), std::string::npos);
    EXPECT_EQ(text.find("unknown"), std::string::npos);
    // Direct lines frame the queued ones; every line feed is written as CR LF.
    EXPECT_EQ(CountOf(text, "Syslog poller thread is started."), 1);
    EXPECT_LT(text.find("Syslog poller thread is started."), text.find("low error"));
    EXPECT_EQ(text.size() - text.rfind("Syslog poller thread is stopped."),
              std::string("Syslog poller thread is stopped.").size());
    EXPECT_EQ(CountOf(text, "\n"), CountOf(text, "\r\n"));
    EXPECT_EQ(CountOf(text, "\r\n"), 5);
    EXPECT_EQ(text.rfind("\r\n", 0), 0u);
}

TEST_F(SyslogTest, UrgencySettingsMuteOrDropByLevel)
{
    struct Case
    {
        const char* setting;
        uint32_t mask;
        bool normalWritten;
        bool highWritten;
    };
    const Case cases[] = {
        {"ErrMsgUrgency=HIGH", 8, false, true},     {"ErrMsgUrgency=NORMAL|LOW", 6, true, false},
        {"ErrMsgUrgency=NONE", 0, false, false},    {"ErrMsgUrgency=HIGH|NONE", 0, false, false},
        {"ErrMsgUrgency=high", 0, false, false},    {"ErrMsgUrgency=HIGH | LOW", 0, false, false},
        {"ErrMsgUrgency=||HIGH||", 8, false, true}, {"ErrMsgUrgency=", 0, false, false},
    };
    for (const auto& c : cases)
    {
        Settings(std::string(c.setting) + "\r\n");
        std::error_code ec;
        fs::remove(DefaultLog(), ec);
        {
            CSyslog log;
            ASSERT_TRUE(Init(log)) << c.setting;
            EXPECT_EQ(log.GetUrgencyMask(SyslogLevel::Error), c.mask) << c.setting;
            EXPECT_EQ(log.GetUrgencyMask(SyslogLevel::Info), 14u) << c.setting;
            auto normal = NewSyslogError(Syslog::Error::ErrorFreeTextNormal, log);
            EXPECT_EQ(normal == nullptr, c.mask == 0) << c.setting;
            CSyslog::Submit(AppendSyslogParam(std::move(normal), "normal one"), log);
            CSyslog::Submit(AppendSyslogParam(NewSyslogError(Syslog::Error::ErrorFreeText, log), "high one"),
                            log);
        }
        const std::string text = ReadFile(DefaultLog());
        EXPECT_EQ(text.find("normal one") != std::string::npos, c.normalWritten) << c.setting;
        EXPECT_EQ(text.find("high one") != std::string::npos, c.highWritten) << c.setting;
    }
}

TEST_F(SyslogTest, QueuedMessagesAreWrittenInOrderBeforeTheStoppedLine)
{
    Settings("");
    constexpr int Threads = 4;
    constexpr int PerThread = 250;
    {
        CSyslog log;
        ASSERT_TRUE(Init(log));
        std::vector<std::thread> writers;
        for (int t = 0; t < Threads; ++t)
            writers.emplace_back(
                [&log, t]
                {
                    for (int i = 0; i < PerThread; ++i)
                        CSyslog::Submit(
                            AppendSyslogParam(NewSyslogInfo(Syslog::Info::InfoFreeText, log),
                                              "t" + std::to_string(t) + "-" + std::to_string(i) + ";"),
                            log);
                });
        for (auto& w : writers)
            w.join();
        // Destroyed at once: the writer drains the queue before it stops.
    }
    const std::string text = ReadFile(DefaultLog());
    const std::size_t stopped = text.find("Syslog poller thread is stopped.");
    ASSERT_NE(stopped, std::string::npos);
    EXPECT_EQ(CountOf(text, "[INFO] t"), Threads * PerThread);
    for (int t = 0; t < Threads; ++t)
    {
        std::size_t previous = 0;
        for (int i = 0; i < PerThread; ++i)
        {
            const std::size_t pos = text.find("[INFO] t" + std::to_string(t) + "-" + std::to_string(i) + ";");
            ASSERT_NE(pos, std::string::npos) << t << "/" << i;
            EXPECT_GT(pos, previous) << t << "/" << i;
            EXPECT_LT(pos, stopped);
            previous = pos;
        }
    }
}

namespace
{
// Whether the lines "[INFO] t<thread>-<index>;" of the text hold each thread's messages 0 to count - 1
// exactly once and in order; the first fault found, or "" when there is none.
std::string CheckThreadLines(const std::string& text, int threads, const std::vector<int>& counts)
{
    std::vector<int> next(static_cast<std::size_t>(threads), 0);
    const std::string tag = "[INFO] t";
    for (std::size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1))
    {
        int thread = -1;
        int index = -1;
        if (std::sscanf(text.c_str() + at + tag.size(), "%d-%d;", &thread, &index) != 2 || thread < 0 ||
            thread >= threads)
            return "a line without a known thread at " + std::to_string(at);
        if (index != next[static_cast<std::size_t>(thread)])
            return "line " + std::to_string(index) + " of thread " + std::to_string(thread) + " where " +
                   std::to_string(next[static_cast<std::size_t>(thread)]) + " was due";
        ++next[static_cast<std::size_t>(thread)];
    }
    for (int t = 0; t < threads; ++t)
        if (next[static_cast<std::size_t>(t)] != counts[static_cast<std::size_t>(t)])
            return "thread " + std::to_string(t) + " has " +
                   std::to_string(next[static_cast<std::size_t>(t)]) + " lines of " +
                   std::to_string(counts[static_cast<std::size_t>(t)]);
    return "";
}
} // namespace

// Submitters that start their bursts together, again and again, some while the writer writes and some
// after a pause in which it went to sleep, so that they race its going to sleep and its waking: no line
// is lost or doubled and each thread's lines keep their order; a flush between bursts finds every line
// submitted before it written, and the stop writes the last burst, which no flush waited for.
TEST_F(SyslogTest, BurstsRacingTheWritersSleepLoseNothingAndKeepEachThreadsOrder)
{
    Settings("");
    constexpr int Threads = 6;
    constexpr int Rounds = 40;
    const int burstSizes[] = {1, 7, 64, 300};
    std::vector<int> counts(Threads, 0);
    {
        CSyslog log;
        ASSERT_TRUE(Init(log));
        std::barrier<> start(Threads + 1);
        std::barrier<> done(Threads + 1);
        std::vector<std::thread> submitters;
        for (int t = 0; t < Threads; ++t)
            submitters.emplace_back(
                [&, t]
                {
                    int next = 0;
                    for (int round = 0; round < Rounds; ++round)
                    {
                        start.arrive_and_wait();
                        const int burst = burstSizes[(round + t) % std::size(burstSizes)];
                        for (int i = 0; i < burst; ++i, ++next)
                            CSyslog::Submit(
                                AppendSyslogParam(NewSyslogInfo(Syslog::Info::InfoFreeText, log),
                                                  "t" + std::to_string(t) + "-" + std::to_string(next) + ";"),
                                log);
                        done.arrive_and_wait();
                    }
                });
        for (int round = 0; round < Rounds; ++round)
        {
            start.arrive_and_wait();
            done.arrive_and_wait();
            for (int t = 0; t < Threads; ++t)
                counts[static_cast<std::size_t>(t)] += burstSizes[(round + t) % std::size(burstSizes)];
            if (round == Rounds - 1)
                break;
            if (round % 2 == 0)
            {
                ASSERT_TRUE(log.Flush(static_cast<unsigned>(testsupport::EventBound.count() * 1000)))
                    << round;
                EXPECT_EQ(CheckThreadLines(ReadFile(DefaultLog()), Threads, counts), "") << round;
            }
            // Long enough for the writer to give up waiting for more and go to sleep.
            if (round % 4 < 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (auto& submitter : submitters)
            submitter.join();
        EXPECT_EQ(log.GetLostLineCount(), 0u);
    }
    const std::string text = ReadFile(DefaultLog());
    const std::size_t stopped = text.find("Syslog poller thread is stopped.");
    ASSERT_NE(stopped, std::string::npos);
    EXPECT_EQ(CheckThreadLines(text.substr(0, stopped), Threads, counts), "");
    EXPECT_EQ(text.find("lost"), std::string::npos);
}

// A burst written in batches: every line feed, of a header or inside a text, reaches the file as CR LF
// and nothing else gains a carriage return.
TEST_F(SyslogTest, LineFeedsInsideTextsOfABurstBecomeCrLf)
{
    Settings("");
    constexpr int Lines = 700;
    {
        CSyslog log;
        ASSERT_TRUE(Init(log));
        for (int i = 0; i < Lines; ++i)
            CSyslog::Submit(AppendSyslogParam(NewSyslogInfo(Syslog::Info::InfoFreeText, log),
                                              i % 2 == 0 ? "n" + std::to_string(i) + "\nsecond;"
                                                         : "p" + std::to_string(i) + ";"),
                            log);
    }
    const std::string text = ReadFile(DefaultLog());
    EXPECT_EQ(CountOf(text, "\n"), CountOf(text, "\r\n"));
    EXPECT_EQ(CountOf(text, "\r\r"), 0);
    // The started and stopped lines, one per message and one more per even message.
    EXPECT_EQ(CountOf(text, "\r\n"), 2 + Lines + Lines / 2);
    for (int i = 0; i < Lines; i += 2)
        ASSERT_NE(text.find("n" + std::to_string(i) + "\r\nsecond;"), std::string::npos) << i;
}

TEST_F(SyslogTest, FlushWaitsForTheWriterAndTheHeaderNamesTheSubmitter)
{
    Settings("");
    CSyslog log;
    ASSERT_TRUE(Init(log));
    uint32_t submitter = 0;
    std::thread(
        [&]
        {
            submitter = Library::Thread::CurrentThreadId();
            CSyslog::Submit(AppendSyslogParam(NewSyslogWarning(Syslog::Warning::InvalidIp, log), "1.2.3"),
                            log);
        })
        .join();
    ASSERT_TRUE(log.Flush(10000));
    const std::string text = ReadFile(DefaultLog());
    char tid[32];
    std::snprintf(tid, sizeof tid, "<tid=%05u><W>(", submitter);
    EXPECT_NE(text.find(tid), std::string::npos) << text;
    EXPECT_NE(text.find("): IP address [1.2.3] is invalid."), std::string::npos) << text;
}

TEST_F(SyslogTest, LogDepthRotatesOlderCopies)
{
    Settings("LogDepth=3\r\n");
    fs::create_directories(m_dir / "logs");
    const fs::path log = DefaultLog();
    WriteFile(log, "copy0");
    WriteFile(log.string() + ".1", "copy1");
    WriteFile(log.string() + ".2", "copy2");
    {
        CSyslog syslog;
        ASSERT_TRUE(Init(syslog));
        EXPECT_EQ(syslog.GetLogDepth(), 3u);
    }
    EXPECT_EQ(ReadFile(log.string() + ".1"), "copy0");
    EXPECT_EQ(ReadFile(log.string() + ".2"), "copy1");
    EXPECT_EQ(ReadFile(log.string() + ".3"), "copy2");
    EXPECT_EQ(ReadFile(log).rfind("\r\n", 0), 0u);

    // Without LogDepth the file is continued.
    Settings("");
    const std::string before = ReadFile(log);
    {
        CSyslog syslog;
        ASSERT_TRUE(Init(syslog));
    }
    const std::string after = ReadFile(log);
    EXPECT_EQ(after.rfind(before, 0), 0u);
    EXPECT_GT(after.size(), before.size());
    EXPECT_FALSE(fs::exists(log.string() + ".4"));
}

// LogDepth is read uncut within 0..1000: a refused value is named once, as written, with the file, the
// section, the range and the depth used (the largest for one above, none for a negative one); cut to 32
// bits, -1 read as 4294967295 and 99999999999 as 1215752191.
TEST_F(SyslogTest, ARotationDepthOutsideItsRangeIsRefusedAndLoggedOnce)
{
    const std::string file = (m_dir / "app.ini").string();
    const std::string overridden = "[WARNING] " + file + ": [Files] LogDepth=";
    const struct
    {
        const char* setting;
        uint32_t used;
        std::string warning; // empty: none
    } cases[] = {
        {"LogDepth=5000\r\n", 1000, overridden + "5000 is outside 0..1000; 1000 used"},
        {"LogDepth=1000\r\n", 1000, ""},
        {"LogDepth=7\r\n", 7, ""},
        {"LogDepth=99999999999\r\n", 1000, overridden + "99999999999 is outside 0..1000; 1000 used"},
        {"LogDepth=-1\r\n", 0, overridden + "-1 is outside 0..1000; 0 used"},
        {"LogDepth=3x\r\n", 0, overridden + "3x is not a number in 0..1000; 0 used"},
    };
    fs::create_directories(m_dir / "logs");
    for (const auto& c : cases)
    {
        Settings(c.setting);
        {
            CSyslog syslog;
            ASSERT_TRUE(Init(syslog)) << c.setting;
            ASSERT_EQ(syslog.GetLogDepth(), c.used) << c.setting;
        }
        const std::string text = ReadFile(DefaultLog());
        // Without rotation (a depth of 0) the file goes on: each warning is looked for by its own text.
        EXPECT_EQ(testsupport::CountOf(text, c.warning.empty() ? overridden : c.warning),
                  c.warning.empty() ? 0 : 1)
            << c.setting << text;
        if (!c.warning.empty())
        {
            EXPECT_NE(text.find("<W>(000): " + c.warning), std::string::npos) << text;
        }
    }
    // The older copies were kept up to the depth used.
    EXPECT_TRUE(fs::exists(DefaultLog().string() + ".3"));
    EXPECT_FALSE(fs::exists(DefaultLog().string() + ".5"));
}

TEST_F(SyslogTest, LogFileNameFromTheSectionAndFoldersCreated)
{
    const fs::path absolute = m_dir / "deep" / "er" / "y.log";
    WriteFile(m_dir / "app.ini",
              "[ZBX]\r\nLogFileName=" + absolute.string() + "\r\n[Files]\r\nLogFileName=other.log\r\n");
    {
        CSyslog log;
        ASSERT_TRUE(log.Init(nullptr, "app", "ZBX", "zabbix.log"));
        EXPECT_EQ(log.GetLogFileName(), absolute.string());
    }
    EXPECT_NE(ReadFile(absolute).find("Syslog poller thread is stopped."), std::string::npos);

    // A relative name (with Windows separators) is relative to the program's folder; the agent's default
    // file name goes into "logs".
    WriteFile(m_dir / "app.ini", "[Files]\r\nLogFileName=sub\\dir\\g.log\r\n");
    {
        CSyslog log;
        ASSERT_TRUE(log.Init(nullptr, "app", "Files", ""));
        EXPECT_EQ(log.GetLogFileName(), (m_dir / "sub" / "dir" / "g.log").string());
        CSyslog agent;
        ASSERT_TRUE(agent.Init(nullptr, "app", "ZBX", "zabbix.log"));
        EXPECT_EQ(agent.GetLogFileName(), (m_dir / "logs" / "zabbix.log").string());
    }
    EXPECT_TRUE(fs::exists(m_dir / "sub" / "dir" / "g.log"));
}

TEST_F(SyslogTest, InitFailures)
{
    Settings("");
    struct Case
    {
        const char* name;
        std::string resource; // registered in place of the catalog; "-" removes it
        const char* line;
    };
    static const std::string empty;
    const std::vector<Case> cases = {
        {"missing", "-", "Embedded syslog resource isn't exists [ResType=10010][ResID=10011]"},
        {"empty", "", "Embedded syslog resource isn't fetched [ResID=10011]"},
        {"not xml", " <Diagnostics/>", "Could not load and parse syslog's joint scheme from resource file."},
        {"no desc", "<Diagnostics><Info><Message ShortName=\"A1\"/></Info></Diagnostics>",
         "Parsing of Xml-element 'Desc' is impossible."},
    };
    for (const auto& c : cases)
    {
        if (c.resource == "-")
            Library::Utils::UnregisterResource(SyslogCatalogModuleName, SyslogCatalogResourceType,
                                               SyslogCatalogResourceId);
        else
            Library::Utils::RegisterResource(SyslogCatalogModuleName, SyslogCatalogResourceType,
                                             SyslogCatalogResourceId, c.resource.data(), c.resource.size());
        std::error_code ec;
        fs::remove(DefaultLog(), ec);
        {
            CSyslog log;
            EXPECT_FALSE(Init(log)) << c.name;
            EXPECT_EQ(log.GetScheme(), nullptr);
            // The masks stay 0: everything is muted.
            EXPECT_EQ(log.GetUrgencyMask(SyslogLevel::Error), 0u) << c.name;
            EXPECT_EQ(NewSyslogError(1, log), nullptr);
            // A message built directly reaches the queue, but no writer runs: Flush does not wait for it,
            // and closing the log reports it as lost.
            CSyslog::Submit(Message(SyslogLevel::Info, Syslog::Info::InfoFreeText, "queued"), log);
            EXPECT_FALSE(log.Flush(0));
        }
        const std::string text = ReadFile(DefaultLog());
        EXPECT_NE(text.find(std::string(">: ") + c.line), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(text.find("Syslog poller thread"), std::string::npos) << c.name;
        EXPECT_NE(text.find(">: [CRITICAL] Syslog lost 1 line(s)."), std::string::npos) << c.name;
        EmbedBuiltInSyslogCatalog();
    }

    // A log file that cannot be opened (the name is a folder): nothing is written anywhere.
    WriteFile(m_dir / "app.ini", "[Files]\r\nLogFileName=" + m_dir.string() + "\r\n");
    CSyslog log;
    EXPECT_FALSE(Init(log));
    log.WriteLine("nowhere");
}

TEST_F(SyslogTest, SecondInitIsRefused)
{
    Settings("");
    CSyslog log;
    ASSERT_TRUE(Init(log));
    EXPECT_FALSE(Init(log));
    CSyslog::Submit(AppendSyslogParam(NewSyslogInfo(Syslog::Info::InfoFreeText, log), "still fine"), log);
    ASSERT_TRUE(log.Flush(10000));
    EXPECT_NE(ReadFile(DefaultLog()).find("[INFO] still fine"), std::string::npos);
}

TEST_F(SyslogTest, DirectLinesAndBlocks)
{
    Settings("");
    {
        CSyslog log;
        log.WriteLine("before init"); // no file yet: nothing happens
        ASSERT_TRUE(Init(log));
        log.WriteLine("direct\nline");
        log.WriteBlock("block text");
        log.WriteLine(nullptr);
        log.WriteBlock(nullptr);
    }
    const std::string text = ReadFile(DefaultLog());
    EXPECT_EQ(text.find("before init"), std::string::npos);
    const std::size_t direct = text.find(">: direct\r\nline");
    ASSERT_NE(direct, std::string::npos) << text;
    // "\r\nDD Mmm YY hh:mm:ss.mmm<tid=...>: "
    const std::size_t lineStart = text.rfind("\r\n", direct);
    ASSERT_NE(lineStart, std::string::npos);
    EXPECT_EQ(text.substr(lineStart + 20, 1), ".");
    EXPECT_EQ(text.substr(lineStart + 24, 5), "<tid=");
    EXPECT_NE(text.find("line\r\nblock text\r\n"), std::string::npos) << text;
}

TEST_F(SyslogTest, FormatMessageTextIgnoresMasksAndNeedsACatalog)
{
    Settings("InfoMsgUrgency=NONE\r\n");
    CSyslog idle;
    auto message = Message(SyslogLevel::Info, Syslog::Info::InfoThreadStarted, "poller");
    EXPECT_EQ(idle.FormatMessageText(*message), "");
    CSyslog log;
    ASSERT_TRUE(Init(log));
    EXPECT_EQ(log.GetUrgencyMask(SyslogLevel::Info), 0u);
    EXPECT_EQ(log.FormatMessageText(*message), "Thread poller has been started.");
    EXPECT_EQ(log.FormatMessageText(*Message(SyslogLevel::Info, 147, "x")), "");
}

TEST_F(SyslogTest, ConsoleEchoPrintsWhatTheFileGets)
{
    Settings("");
    CSyslog log;
    ASSERT_TRUE(Init(log));
    log.EnableConsoleEcho();
    ::testing::internal::CaptureStdout();
    CSyslog::Submit(AppendSyslogParam(NewSyslogInfo(Syslog::Info::StoppingService, log), "kestrin"), log);
    CSyslog::Submit(AppendSyslogParam(NewSyslogInfo(Syslog::Info::StoppingService, log), "other"), log);
    ASSERT_TRUE(log.Flush(10000));
    // Switched off, the echo leaves the lines to the file.
    log.DisableConsoleEcho();
    CSyslog::Submit(AppendSyslogParam(NewSyslogInfo(Syslog::Info::StoppingService, log), "unechoed"), log);
    ASSERT_TRUE(log.Flush(10000));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("): Stopping service 'kestrin'.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("unechoed"), std::string::npos) << out;
    EXPECT_NE(ReadFile(DefaultLog()).find("Stopping service 'unechoed'."), std::string::npos);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    // One line a message: no empty first line, and the last one ends.
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.front(), '\n') << out;
    EXPECT_EQ(out.back(), '\n') << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    EXPECT_NE(ReadFile(DefaultLog()).find("): Stopping service 'kestrin'."), std::string::npos);
}

TEST_F(SyslogTest, EncodedSettingValueIsMasked)
{
    Settings("");
    {
        CSyslog log;
        ASSERT_TRUE(Init(log));
        auto message = AppendSyslogParam(NewSyslogInfo(Syslog::Info::RZEncodeValue, log), "Connect");
        message = AppendSyslogParam(std::move(message), "Password");
        message = AppendSyslogParam(std::move(message), "s3cr3t-value");
        EXPECT_EQ(log.FormatMessageText(*message),
                  "Value of setting [Connect].[Password] has been encoded [new value: ***]");
        CSyslog::Submit(std::move(message), log);
    }
    const std::string text = ReadFile(DefaultLog());
    EXPECT_NE(text.find("Value of setting [Connect].[Password] has been encoded [new value: ***]"),
              std::string::npos);
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
}

TEST_F(SyslogTest, FailedFileIsReopenedAndTheLossReported)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const fs::path path = m_dir / "full.log";
    fs::create_symlink("/dev/full", path);
    Settings("LogFileName=" + path.string() + "\r\n");
    {
        CSyslog log;
        ASSERT_TRUE(Init(log));
        CSyslog::Submit(AppendSyslogParam(NewSyslogInfo(Syslog::Info::InfoFreeText, log), "into a full disk"),
                        log);
        ASSERT_TRUE(log.Flush(10000));
        // The started line and the message could not be written; the writer keeps running.
        EXPECT_EQ(log.GetLostLineCount(), 2u);

        // The disk has room again (the name is now an ordinary file): the loss is reported first.
        fs::remove(path);
        CSyslog::Submit(AppendSyslogParam(NewSyslogInfo(Syslog::Info::InfoFreeText, log), "after the repair"),
                        log);
        ASSERT_TRUE(log.Flush(10000));
        EXPECT_EQ(log.GetLostLineCount(), 0u);
    }
    const std::string text = ReadFile(path);
    const std::size_t lost = text.find(">: [CRITICAL] Syslog lost 2 line(s).");
    ASSERT_NE(lost, std::string::npos) << text;
    EXPECT_LT(lost, text.find("[INFO] after the repair"));
    EXPECT_EQ(text.find("into a full disk"), std::string::npos);
    EXPECT_NE(text.find("Syslog poller thread is stopped."), std::string::npos);
}

TEST_F(SyslogTest, AFailedWriteLosesItsLineAndTheFileIsOpenedAgainForTheNext)
{
    Settings("");
    {
        CSyslog log;
        ASSERT_TRUE(Init(log));
        ASSERT_TRUE(log.Flush(10000)); // the started line is written: the writer waits for messages
        Platform::FailFileStep(Platform::FileStep::LogWrite, ENOSPC);
        log.WriteLine("into a full disk");
        EXPECT_EQ(log.GetLostLineCount(), 1u);
        // The file cannot be opened again for the loss report nor for the line.
        Platform::FailFileStep(Platform::FileStep::LogOpen, EMFILE, 2);
        log.WriteLine("while no file can be opened");
        EXPECT_EQ(log.GetLostLineCount(), 2u);
        log.WriteLine("after the repair");
        EXPECT_EQ(log.GetLostLineCount(), 0u);
        Platform::ClearFileFaults();
    }
    const std::string text = ReadFile(DefaultLog());
    const std::size_t lost = text.find(">: [CRITICAL] Syslog lost 2 line(s).");
    ASSERT_NE(lost, std::string::npos) << text;
    EXPECT_LT(lost, text.find(">: after the repair"));
    EXPECT_EQ(text.find("into a full disk"), std::string::npos);
    EXPECT_EQ(text.find("while no file can be opened"), std::string::npos);
}

namespace
{
// The events reported to the event log while it lives, in place of syslog.
class EventSink
{
public:
    EventSink()
    {
        Platform::SetEventLogSink(
            [this](const std::string& ident, const std::vector<std::string>& strings)
            { m_events.Add(ident + " | " + (strings.empty() ? "" : strings.front())); });
    }
    ~EventSink() { Platform::SetEventLogSink({}); }
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;
    testsupport::Journal& Events() { return m_events; }

private:
    testsupport::Journal m_events;
};
} // namespace

// While the file takes the lines a report with a fallback goes to the file alone; once its writes fail it
// goes to standard error and the event log too, and the lines the file never took (the disk full to the
// end) are counted there at the close.
TEST_F(SyslogTest, ALossTheFileCannotTakeIsSaidOnStandardErrorAndInTheEventLog)
{
    Settings("");
    EventSink sink;
    testing::internal::CaptureStderr();
    {
        CSyslog log;
        ASSERT_TRUE(Init(log));
        log.SetEventSource("gw-test");
        ASSERT_TRUE(log.Flush(10000));
        EXPECT_TRUE(log.TakesLines());
        log.ReportWithFallback("reported while the file takes lines");
        ASSERT_TRUE(log.Flush(10000));
        // The disk is full from here to the end: neither the writes nor a new open succeed.
        Platform::FailFileStep(Platform::FileStep::LogWrite, ENOSPC, 1000);
        Platform::FailFileStep(Platform::FileStep::LogOpen, ENOSPC, 1000);
        for (const char* text : {"first lost", "second lost", "third lost"})
            CSyslog::Submit(Message(SyslogLevel::Error, Syslog::Error::ErrorFreeText, text), log);
        ASSERT_TRUE(log.Flush(10000));
        EXPECT_FALSE(log.TakesLines());
        log.ReportWithFallback("data log lost 12 bytes");
    }
    Platform::ClearFileFaults();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountOf(errors, "reported while the file takes lines"), 0) << errors;
    EXPECT_EQ(CountOf(errors, "data log lost 12 bytes\n"), 1) << errors;
    // The three messages, the report and the stopped line.
    const std::string lost = "[CRITICAL] The diagnostics log " + DefaultLog().string() +
                             " lost 5 line(s) that it could not write.";
    EXPECT_EQ(CountOf(errors, lost), 1) << errors;
    const std::vector<std::string> events = sink.Events().Entries();
    EXPECT_EQ(events, (std::vector<std::string>{"gw-test | data log lost 12 bytes", "gw-test | " + lost}));
    EXPECT_EQ(CountOf(ReadFile(DefaultLog()), "reported while the file takes lines"), 1);
}

// A log file whose folder is removed while the log runs is noticed within a second or so of writing and
// said where someone reads it (the file itself is gone); later reports go there too.
TEST_F(SyslogTest, ALogFileWhoseFolderIsRemovedIsSaidOutsideIt)
{
    Settings("");
    EventSink sink;
    testing::internal::CaptureStderr();
    {
        CSyslog log;
        ASSERT_TRUE(Init(log));
        log.SetEventSource("gw-test");
        ASSERT_TRUE(log.Flush(10000));
        fs::remove_all(m_dir / "logs");
        CSyslog::Submit(Message(SyslogLevel::Error, Syslog::Error::ErrorFreeText, "into the removed file"),
                        log);
        ASSERT_TRUE(sink.Events().WaitForCount(1));
        EXPECT_FALSE(log.TakesLines());
        log.ReportWithFallback("said outside the removed file");
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string gone = "[CRITICAL] The diagnostics log " + DefaultLog().string() +
                             " is no longer at its name (it or its folder was removed or renamed)";
    EXPECT_EQ(CountOf(errors, gone), 1) << errors;
    EXPECT_EQ(CountOf(errors, "said outside the removed file"), 1) << errors;
    const std::vector<std::string> events = sink.Events().Entries();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].rfind("gw-test | " + gone, 0), 0u) << events[0];
    EXPECT_EQ(events[1], "gw-test | said outside the removed file");
}
