// The queued file writer when the file fails it: what is lost is counted in bytes and lines and named at
// the start of a run of failures, at its end and at the close; a write cut short leaves no torn line; a
// file whose writes wait ends its waits at a stop; a pipe whose reader left and the file-size limit are
// failures of the write, not the end of the process.

#include "foundation/Files/QueuedFileWriter.h"

#include "platform/FileFaults.h"
#include "platform/SystemText.h"
#include "platform/WriteSignals.h"

#include "testsupport/Bounds.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace bf = Library::BinaryFile;

namespace
{
constexpr std::size_t LineBytes = 1024;

// Line `i`: its number, dots and a line feed, LineBytes in all.
std::string Line(int i)
{
    std::string text = "line " + std::to_string(10000 + i) + " ";
    text.resize(LineBytes - 1, '.');
    return text + "\n";
}

// Lines first .. first + count - 1.
std::string Lines(int first, int count)
{
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += Line(i);
    return text;
}

std::string Amount(uint64_t bytes, uint64_t lines)
{
    return std::to_string(bytes) + " bytes (" + std::to_string(lines) + (lines == 1 ? " line)" : " lines)");
}

// Ends a child process: "intact" on standard error and 0, or what was wrong and 1.
[[noreturn]] void EndChild(const std::string& wrong)
{
    std::fprintf(stderr, "%s\n", wrong.empty() ? "intact" : wrong.c_str());
    std::fflush(stderr);
    std::exit(wrong.empty() ? 0 : 1);
}

// Appends to `wrong` unless `text` holds `said` exactly once.
void ExpectSaidOnce(const std::string& text, const std::string& said, std::string& wrong)
{
    const int count = testsupport::CountOf(text, said);
    if (count != 1)
        wrong += "said " + std::to_string(count) + " times: " + said + ". ";
}

// In a child process: a file-size limit reached in the middle of a line (a disk that fills), twice, then
// lifted (room given back). Each write cut short keeps the whole lines it wrote and none of the torn one;
// the loss is counted for the whole run and named when it begins, when writing works again and at the
// close.
[[noreturn]] void WriteUpToAFileSizeLimit()
{
    Platform::TurnWriteSignalsIntoErrors();
    std::string wrong;
    {
        const testsupport::TempDir dir("sizelimit");
        const std::string path = dir / "limited.log";
        const testsupport::LogWatch log;
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
            EndChild("no limit");
        const rlimit before = limit;
        uint64_t lostBytes = 0;
        uint64_t lostLines = 0;
        {
            bf::CFile file(path, bf::AccessMode::Write, bf::CreationMode::CreateAlways, false);
            bf::CQueuedFileWriter writer(file);
            const auto write = [&](int first, int count)
            {
                std::string block = Lines(first, count);
                writer.Write(block);
                return writer.Flush();
            };
            if (!write(0, 64))
                wrong += "the first lines were not written. ";
            // Room for two lines and a half of the next five.
            limit.rlim_cur = 66 * LineBytes + LineBytes / 2;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                EndChild("the limit cannot be set");
            if (write(64, 5))
                wrong += "a write past the limit answered success. ";
            // Room for half a line of the next two.
            if (write(69, 2))
                wrong += "the second write past the limit answered success. ";
            if (::setrlimit(RLIMIT_FSIZE, &before) != 0)
                EndChild("the limit cannot be lifted");
            if (!write(71, 1))
                wrong += "the line after the limit was lifted was not written. ";
            lostBytes = writer.LostBytes();
            lostLines = writer.LostLines();
        }
        if (testsupport::ReadFile(path) != Lines(0, 66) + Line(71))
            wrong += "the file does not hold lines 0-65 and 71 whole, each on its own line. ";
        if (lostBytes != 5 * LineBytes || lostLines != 5)
            wrong += "counted " + Amount(lostBytes, lostLines) + ", not the 5 lines missing. ";
        const std::string text = log.Text();
        ExpectSaidOnce(text,
                       "Unable to write file '" + path + "' [" + Platform::SystemErrorText(EFBIG) +
                           "]: " + Amount(3 * LineBytes, 3) +
                           " were lost; later lines may be lost too until its writes work again",
                       wrong);
        ExpectSaidOnce(text, "Unable to write file '", wrong);
        ExpectSaidOnce(text,
                       "Writing file '" + path + "' works again: " + Amount(5 * LineBytes, 5) +
                           " were lost while its writes failed",
                       wrong);
        ExpectSaidOnce(text, "File '" + path + "' closed: " + Amount(5 * LineBytes, 5) + " were lost in all",
                       wrong);
        if (testsupport::CountOf(text, "still failed at the close") != 0)
            wrong += "the close says the writes still failed. ";
    }
    EndChild(wrong);
}

// In a child process: the data log on a pipe whose reader has left. The writes fail with EPIPE, named
// as a loss, and the process goes on to its end.
[[noreturn]] void WriteToAPipeWithoutReader()
{
    Platform::TurnWriteSignalsIntoErrors();
    std::string wrong;
    {
        const testsupport::LogWatch log;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            EndChild("no pipe");
        ::close(ends[0]);
        bf::CFile file("pipe", Platform::FileHandle(ends[1]), bf::AccessMode::Write);
        {
            bf::CQueuedFileWriter writer(file);
            std::string block = Lines(0, 3);
            writer.Write(block);
            if (writer.Flush())
                wrong += "the write to the pipe answered success. ";
        }
        const std::string text = log.Text();
        ExpectSaidOnce(text,
                       "Unable to write file 'pipe' [" + Platform::SystemErrorText(EPIPE) +
                           "]: " + Amount(3 * LineBytes, 3) + " were lost",
                       wrong);
        ExpectSaidOnce(text, "File 'pipe' closed: " + Amount(3 * LineBytes, 3) + " were lost in all", wrong);
    }
    EndChild(wrong);
}
} // namespace

TEST(QueuedFileWriterDeathTest, AFileSizeLimitAndAPipeWithoutReaderEndAsNamedLosses)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WriteUpToAFileSizeLimit(), testing::ExitedWithCode(0), "intact");
    EXPECT_EXIT(WriteToAPipeWithoutReader(), testing::ExitedWithCode(0), "intact");
}

// A file whose writes fail whole (the fault hook fails them before any byte): the run is named once when
// it begins, its total once when a write works again, and everything lost at the close; a writer closed
// while its writes still fail says so.
TEST(QueuedFileWriter, ARunOfFailedWritesIsCountedAndNamedAtItsEndAndAtTheClose)
{
    for (const bool recovers : {true, false})
    {
        SCOPED_TRACE(recovers ? "recovers" : "fails to the end");
        const testsupport::TempDir dir("failedrun");
        const std::string path = dir / "run.log";
        const testsupport::LogWatch log;
        {
            bf::CFile file(path, bf::AccessMode::Write, bf::CreationMode::CreateAlways, false);
            bf::CQueuedFileWriter writer(file);
            const auto write = [&](int first, int count)
            {
                std::string block = Lines(first, count);
                writer.Write(block);
                return writer.Flush();
            };
            EXPECT_TRUE(write(0, 1));
            Platform::FailFileStep(Platform::FileStep::Write, ENOSPC, recovers ? 3 : 100);
            EXPECT_FALSE(write(1, 2));
            EXPECT_FALSE(write(3, 1));
            EXPECT_FALSE(write(4, 3));
            EXPECT_EQ(write(7, 1), recovers);
            EXPECT_EQ(writer.LostBytes(), (recovers ? 6 : 7) * LineBytes);
            EXPECT_EQ(writer.LostLines(), recovers ? 6u : 7u);
        }
        Platform::ClearFileFaults();
        EXPECT_EQ(testsupport::ReadFile(path), recovers ? Line(0) + Line(7) : Line(0));
        const std::string text = log.Text();
        EXPECT_EQ(testsupport::CountOf(
                      text, "Unable to write file '" + path + "' [" + Platform::SystemErrorText(ENOSPC) +
                                "]: " + Amount(2 * LineBytes, 2) + " were lost; later lines may be lost"),
                  1)
            << text;
        EXPECT_EQ(testsupport::CountOf(text, "Unable to write file '"), 1) << text;
        EXPECT_EQ(testsupport::CountOf(text, "Writing file '" + path +
                                                 "' works again: " + Amount(6 * LineBytes, 6) +
                                                 " were lost while its writes failed"),
                  recovers ? 1 : 0)
            << text;
        const std::string closed = "File '" + path +
                                   "' closed: " + Amount((recovers ? 6 : 7) * LineBytes, recovers ? 6 : 7) +
                                   " were lost in all";
        EXPECT_EQ(testsupport::CountOf(text, closed), 1) << text;
        EXPECT_EQ(testsupport::CountOf(text, closed + "; its writes still failed at the close"),
                  recovers ? 0 : 1)
            << text;
    }
}

// The file is a FIFO that is open for reading but never read (a file system that hangs): once the pipe is
// full the writer waits, and so does a caller once the queue is full. StopWaiting ends both waits, a
// Flush and the close: what the pipe took and what is named as lost add up to what was handed over.
TEST(QueuedFileWriter, StopWaitingEndsEveryWaitOnAPipeNobodyReads)
{
    const testsupport::TempDir dir("stopwaiting");
    const std::string path = dir / "fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const auto drain = [reader]
    {
        std::string taken;
        char chunk[65536];
        for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
            taken.append(chunk, static_cast<std::size_t>(n));
        return taken;
    };
    bf::CFile file(path, bf::AccessMode::Write, bf::CreationMode::OpenExisting, false);
    ASSERT_TRUE(file.IsOpen());
    const testsupport::LogWatch log;
    // A line each: far more than the pipe, the queue and one gathered write hold.
    constexpr int Blocks = 2000;
    auto writer = std::make_unique<bf::CQueuedFileWriter>(file, 64 * LineBytes);
    auto handOver = std::async(std::launch::async,
                               [&]
                               {
                                   for (int i = 0; i < Blocks; ++i)
                                   {
                                       std::string block = Line(i);
                                       writer->Write(block);
                                   }
                               });
    // The caller waits for room while the writer waits for the pipe.
    EXPECT_EQ(handOver.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    writer->StopWaiting();
    const bool ended = handOver.wait_for(testsupport::EventBound) == std::future_status::ready;
    if (!ended)
        drain(); // lets a writer that did not stop go on, so that the test ends
    ASSERT_TRUE(ended) << "the caller still waits for room";
    auto flushed = std::async(std::launch::async, [&] { return writer->Flush(); });
    ASSERT_EQ(flushed.wait_for(testsupport::EventBound), std::future_status::ready);
    EXPECT_FALSE(flushed.get());
    const uint64_t lostBytes = writer->LostBytes();
    const uint64_t lostLines = writer->LostLines();
    auto closed = std::async(std::launch::async, [&] { writer.reset(); });
    ASSERT_EQ(closed.wait_for(testsupport::EventBound), std::future_status::ready);

    const std::string taken = drain();
    ::close(reader);
    EXPECT_EQ(taken.size() + lostBytes, Blocks * LineBytes);
    EXPECT_EQ(Lines(0, Blocks).substr(0, taken.size()), taken) << "the pipe got the first lines in order";
    EXPECT_EQ(lostLines, Blocks - taken.size() / LineBytes);
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, "Unable to write file '" + path +
                                             "' [a stop ended the wait for the file]"),
              1)
        << text;
    EXPECT_EQ(testsupport::CountOf(text, "File '" + path + "' closed: " + Amount(lostBytes, lostLines) +
                                             " were lost in all; its writes still failed at the close"),
              1)
        << text;
}
