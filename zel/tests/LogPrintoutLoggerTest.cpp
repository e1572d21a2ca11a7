/*
 * Runs the printout logger against real files and checks its line format, level filter, length
 * limit, stopping and ordering. Init opens the file and writes a service line, Write queues a line
 * for a writer thread, and Stop or destruction ends that thread. Tests therefore stop or destroy
 * the logger before they read the file, and their line counts include the service line. Helpers
 * split the file into lines and strip the head with its time and thread. One test fills a FIFO to
 * hold the writer still, so that discarded lines can be counted exactly.
 */
#include "Log/BaseLogger.h"
#include "Log/ConnectionLog.h"
#include "platform/FileFaults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testsupport/BlockedWrite.h"
#include "testsupport/TempDir.h"

namespace
{

using norv::CBaseLogger;
using norv::CDefaultLogger;

// A final line break adds no empty element, so the size is the number of lines written.
std::vector<std::string> Lines(const std::string& content)
{
    std::vector<std::string> lines;
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The text of a line behind its time and thread prefix.
std::string Text(const std::string& line)
{
    const auto at = line.find("): ");
    return at == std::string::npos ? line : line.substr(at + 3);
}

// The text behind a line's head "yy.mm.dd hh:mm:ss.mmm (thread): ", or nothing when the line does not
// start with such a head or its text holds a line break. (Hand-written: std::regex alone costs this
// file most of its compile time.)
std::optional<std::string> TextBehindHead(const std::string& line)
{
    // A 9 stands for any digit, and every other character must match itself.
    constexpr std::string_view stamp = "99.99.99 99:99:99.999 (";
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (line.size() < stamp.size())
        return std::nullopt;
    for (size_t i = 0; i < stamp.size(); ++i)
        if (stamp[i] == '9' ? !digit(line[i]) : line[i] != stamp[i])
            return std::nullopt;
    size_t at = stamp.size();
    while (at < line.size() && digit(line[at]))
        ++at;
    // At least one digit of the thread id is required. A head with a thread mark, such as
    // "(123:abc): ", is refused because only digits may stand before the bracket.
    if (at == stamp.size() || line.compare(at, 3, "): ") != 0)
        return std::nullopt;
    const std::string text = line.substr(at + 3);
    if (text.find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    return text;
}

class PrintoutLogger : public ::testing::Test
{
protected:
    // Must stay declared before path, whose initializer uses it.
    testsupport::TempDir dir{"printout-logger"};
    std::string path = dir / "logs/printout.log";
};

TEST_F(PrintoutLogger, InitCreatesFoldersAndWritesTheServiceLineInTheLineFormat)
{
    CDefaultLogger logger;
    // Init returns an error code, so false means success.
    ASSERT_FALSE(logger.Init(path, nullptr));
    EXPECT_FALSE(logger.Init(path, nullptr)) << "the same path again keeps the file open";
    EXPECT_TRUE(logger.Write(0, "hello %d", 7));
    // Waits for the queue to be written, so the file is complete when it is read below.
    logger.Stop(norv::STOP_AFTER_QUEUE);

    const auto lines = Lines(testsupport::ReadFile(path));
    ASSERT_EQ(lines.size(), 3u) << "each successful Init writes its service line";
    const auto first = TextBehindHead(lines[0]);
    ASSERT_TRUE(first.has_value()) << lines[0];
    EXPECT_EQ(*first, "Init log: PID=" + std::to_string(::getpid()) + ", LogLevel=1, File='" + path + "'");
    // Only the texts are compared, because the two service lines may carry different times.
    EXPECT_EQ(Text(lines[1]), Text(lines[0]));
    const auto third = TextBehindHead(lines[2]);
    ASSERT_TRUE(third.has_value()) << lines[2];
    EXPECT_EQ(*third, "hello 7");
}

TEST_F(PrintoutLogger, LevelFilterAndLevelChangeLine)
{
    CDefaultLogger logger;
    ASSERT_FALSE(logger.Init(path, nullptr));
    EXPECT_EQ(logger.SetLogLevel(0), 1);
    EXPECT_EQ(logger.SetLogLevel(0), 0) << "no change, no line";
    EXPECT_TRUE(logger.Write(1, "skipped")) << "a line above the level is skipped and reported as done";
    EXPECT_TRUE(logger.Write(0, "kept"));
    logger.Stop(norv::STOP_AFTER_QUEUE);
    const auto lines = Lines(testsupport::ReadFile(path));
    // The service line, one level change and "kept"; the repeated SetLogLevel and the skipped line
    // leave nothing behind.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Text(lines[1]), "SetLogLevel: 1 -> 0");
    EXPECT_EQ(Text(lines[2]), "kept");
}

TEST_F(PrintoutLogger, LongLinesAreCutAt2048BytesWithDots)
{
    CDefaultLogger logger;
    ASSERT_FALSE(logger.Init(path, nullptr));
    const std::string longText(3000, 'x');
    logger.Write(0, "%s", longText.c_str());
    // A text that exactly fills the line with its "\n" is kept whole.
    char head[64];
    // The head's length depends on the digits of the thread id, so it is measured on this thread.
    // With a five-digit id it is 31 characters, and 2048 - 1 - 31 = 2016 characters of text fill
    // the line, the 1 being the line break.
    const size_t headLength = static_cast<size_t>(CBaseLogger::BeginLine(head, sizeof head) - head);
    const std::string exact(CBaseLogger::LINE_LIMIT - 1 - headLength, 'y');
    logger.Write(0, "%s", exact.c_str());
    // One character more than fits: the line keeps its full length, but its end is replaced by
    // dots.
    logger.Write(0, "%sz", exact.c_str());
    logger.Stop(norv::STOP_AFTER_QUEUE);

    const std::string content = testsupport::ReadFile(path);
    auto lines = Lines(content);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].size() + 1, 2048u);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "...");
    EXPECT_EQ(lines[2].size() + 1, 2048u);
    EXPECT_EQ(lines[2].back(), 'y');
    EXPECT_EQ(lines[3].size() + 1, 2048u);
    EXPECT_EQ(lines[3].substr(lines[3].size() - 3), "...");
    EXPECT_EQ(content.back(), '\n');
}

TEST_F(PrintoutLogger, ThreadMarkIsCutToSevenCharactersAndEmptyMarkGivesTheThreadId)
{
    // Sets the mark and builds a head in a thread of its own, so the test's own thread never sets
    // one. The get() waits for that thread, which keeps the mark's pointer valid for as long as it
    // is used.
    auto prefixOf = [](const char* mark)
    {
        return std::async(std::launch::async,
                          [mark]
                          {
                              CBaseLogger::SetThreadMark(mark);
                              char line[128];
                              char* end = CBaseLogger::BeginLine(line, sizeof line);
                              // The date and time take 21 characters, so the text starts at the
                              // space before the bracket. The thread id has to be read in here, as
                              // the caller's differs.
                              return std::make_pair(std::string(line + 21, end),
                                                    CBaseLogger::GetThreadMark() + "|" +
                                                        std::to_string(::gettid()));
                          })
            .get();
    };
    auto [marked, markedInfo] = prefixOf("0123456789");
    const std::string tid1 = markedInfo.substr(markedInfo.find('|') + 1);
    EXPECT_EQ(markedInfo.substr(0, markedInfo.find('|')), "0123456");
    EXPECT_EQ(marked, " (" + tid1 + ":0123456): ");

    auto [plain, plainInfo] = prefixOf("");
    EXPECT_EQ(plain, " (" + plainInfo.substr(plainInfo.find('|') + 1) + "): ");

    auto [unset, unsetInfo] = prefixOf(nullptr);
    EXPECT_EQ(unset, " (" + unsetInfo.substr(unsetInfo.find('|') + 1) + "): ");
}

TEST_F(PrintoutLogger, FailedOpenStopsTheLoggerAndDropsLines)
{
    CDefaultLogger logger;
    const std::string folder = dir / "a-folder";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(logger.Init(folder, nullptr)) << "a folder cannot be opened as the log file";
    EXPECT_FALSE(logger.Write(0, "lost"));
    // After a failed Init the logger holds no file name, so the next Init does not take its path
    // for one already open.
    EXPECT_EQ(logger.FileName(), "");
    // A later Init with a good path starts again.
    ASSERT_FALSE(logger.Init(path, nullptr));
    EXPECT_TRUE(logger.Write(0, "found"));
    logger.Stop(norv::STOP_AFTER_QUEUE);
    EXPECT_EQ(Text(Lines(testsupport::ReadFile(path)).back()), "found");
}

// The printout log and the connection log open their files as logs' files: a test fails their opening
// through the file-fault hook, and each reports it as a failed open.
TEST_F(PrintoutLogger, TheLogsFileOpeningIsAStepOfTheFileFaultHook)
{
    CDefaultLogger logger;
    Platform::FailFileStep(Platform::FileStep::LogOpen, EACCES);
    // The injected error code must come back unchanged, not just as some failure.
    EXPECT_EQ(logger.Init(path, nullptr), std::error_code(EACCES, std::generic_category()));
    EXPECT_EQ(logger.FileName(), "");
    EXPECT_FALSE(logger.Write(0, "lost"));

    ConnectionLog connectionLog;
    Platform::FailFileStep(Platform::FileStep::LogOpen, ENOSPC);
    EXPECT_FALSE(connectionLog.Open(dir.Path().c_str(), 1, "connection.log"));
    EXPECT_FALSE(connectionLog.isLogEnabled());
    // The same Open call then succeeds, which shows that the injected fault alone had made it
    // fail.
    Platform::ClearFileFaults();
    EXPECT_TRUE(connectionLog.Open(dir.Path().c_str(), 1, "connection.log"));
}

TEST_F(PrintoutLogger, DestructionWritesOutTheWholeQueueAndWriteAfterStopFails)
{
    {
        // No Stop is called: leaving the block must write all 500 lines by destruction alone.
        CDefaultLogger logger;
        ASSERT_FALSE(logger.Init(path, nullptr));
        for (int i = 0; i < 500; ++i)
            logger.Write(0, "line %d", i);
    }
    const auto lines = Lines(testsupport::ReadFile(path));
    ASSERT_EQ(lines.size(), 501u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(Text(lines[static_cast<size_t>(i) + 1]), "line " + std::to_string(i));

    CDefaultLogger logger;
    ASSERT_FALSE(logger.Init(path, nullptr));
    // Stop returns the number of lines it discarded, which is 0 once the queue has been written
    // out.
    EXPECT_EQ(logger.Stop(norv::STOP_AFTER_QUEUE), 0u);
    EXPECT_FALSE(logger.Write(0, "after stop"));
    EXPECT_EQ(logger.Stop(norv::STOP_NOW), 0u) << "no writer, nothing to do";
}

TEST_F(PrintoutLogger, StopAtOnceDiscardsTheQueuedLines)
{
    // The log is a FIFO whose pipe is full: the writer's first flush (of the "Init log" line, at once or
    // at the first interval) blocks in its write. Lines written once it waits there stay queued, whatever
    // the size of the stream's buffer.
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end comes first: opening a FIFO for writing with O_NONBLOCK fails while nobody
    // reads it. It also lets the logger's own open go through without waiting.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    ::fcntl(reader, F_SETPIPE_SZ, 4096);
    // The filler must be a character that cannot begin a log line. Lines start with a digit of the
    // year, so the first character other than 'f' marks where the logger's output begins.
    const std::string block(512, 'f');
    // Ends when a write fails because the pipe is full; the filler's end does not block.
    while (::write(filler, block.data(), block.size()) > 0)
    {
    }

    auto logger = std::make_unique<CDefaultLogger>();
    ASSERT_FALSE(logger->Init(fifo, nullptr));
    // No assertion ends the test before the pipe is drained: the logger's end would wait for its writer.
    EXPECT_TRUE(testsupport::WaitForThreadBlockedInWrite(fifo));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(logger->Write(0, "queued %d", i));

    // Runs in another thread because Stop waits for the writer, which stays stuck until this
    // thread drains the pipe.
    auto stopped = std::async(std::launch::async, [&] { return logger->Stop(norv::STOP_NOW); });
    // Once the stop is requested, writes are refused; a probe accepted before that is queued too.
    size_t probes = 0;
    // The first refused write proves that the stop has been requested. Draining earlier could let
    // the writer put queued lines into the pipe.
    while (logger->Write(0, "probe"))
    {
        ++probes;
        std::this_thread::yield();
    }
    // Drain the pipe so that the blocked writer can finish its line and see the stop.
    std::string drained;
    char buffer[4096];
    ::fcntl(reader, F_SETFL, 0);
    ::close(filler);
    // The reader now blocks, and the filler's end is closed. A read returns 0 only when the logger
    // has closed its end as well, so the loop collects everything the writer sent.
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
        drained.append(buffer, static_cast<size_t>(got));
    ::close(reader);
    // The five queued lines and each accepted probe count as discarded; the service line does not,
    // as the writer already held it.
    EXPECT_EQ(stopped.get(), 5u + probes);
    // Behind the filler, the one line the writer held: the queued lines never reach the file.
    const std::string written = drained.substr(std::min(drained.find_first_not_of('f'), drained.size()));
    const auto lines = Lines(written);
    ASSERT_EQ(lines.size(), 1u) << written;
    EXPECT_EQ(Text(lines[0]).rfind("Init log: PID=", 0), 0u) << written;
}

// Lines of different threads may mix freely, but the numbers of each thread must rise without a
// gap. The total of 1 + 8 * 400 = 3201 lines shows that none is lost.
TEST_F(PrintoutLogger, ManyWritersKeepEachThreadsOrder)
{
    CDefaultLogger logger;
    ASSERT_FALSE(logger.Init(path, nullptr));
    constexpr int threads = 8;
    constexpr int perThread = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back(
            [&logger, t]
            {
                for (int i = 0; i < perThread; ++i)
                    logger.Write(0, "w%d %d", t, i);
            });
    for (auto& w : writers)
        w.join();
    logger.Stop(norv::STOP_AFTER_QUEUE);
    std::vector<int> next(threads, 0);
    const auto lines = Lines(testsupport::ReadFile(path));
    ASSERT_EQ(lines.size(), 1u + threads * perThread);
    for (size_t i = 1; i < lines.size(); ++i)
    {
        int t = -1;
        int n = -1;
        ASSERT_EQ(std::sscanf(Text(lines[i]).c_str(), "w%d %d", &t, &n), 2) << lines[i];
        // Holds the number expected next from that thread and moves on by one. The check before it
        // guarantees that both numbers were read, so t is no longer -1 when it is used as an
        // index.
        ASSERT_EQ(n, next[static_cast<size_t>(t)]++);
    }
}

TEST_F(PrintoutLogger, NothingReachesStandardOutputWhenItIsNoTerminal)
{
    const std::string captured = dir / "stdout.txt";
    // Flushed before the switch, so that earlier test output still buffered does not land in the
    // captured file.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDOUT_FILENO);
    {
        CDefaultLogger logger;
        // A plain if instead of an assertion: returning from here would leave standard output
        // redirected for the tests that follow.
        if (!logger.Init(path, nullptr))
            logger.Write(0, "to the file only");
    }
    // Flushed while still redirected, so that anything the logger had left in the stdout buffer
    // shows up in the captured file.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(file);
    EXPECT_EQ(testsupport::ReadFile(captured), "");
    EXPECT_NE(testsupport::ReadFile(path).find("to the file only"), std::string::npos);
}

TEST(PrintoutLoggerFormat, FormatNumberPadsOnTheLeft)
{
    // The width is a minimum: 7 with width 3 gives "007", while 123 with width 2 keeps all its
    // digits. Zero with width 2 gives "00".
    const struct
    {
        uint32_t value;
        int width;
        const char* text;
    } cases[] = {{0, 2, "00"}, {7, 3, "007"}, {123, 2, "123"}, {4294967295u, 0, "4294967295"}, {5, 0, "5"}};
    for (const auto& c : cases)
    {
        char buffer[16];
        char* end = CBaseLogger::FormatNumber(c.value, buffer, c.width);
        // The result is taken up to the returned end, so the test does not rely on a terminating
        // zero.
        EXPECT_EQ(std::string(buffer, end), c.text);
    }
}

} // namespace
