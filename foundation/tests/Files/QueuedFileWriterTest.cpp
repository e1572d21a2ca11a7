#include "foundation/Files/QueuedFileWriter.h"

#include "platform/FileFaults.h"
#include "platform/SystemText.h"

#include "testsupport/Bounds.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bf = Library::BinaryFile;

namespace
{
std::unique_ptr<bf::CFile> OpenForWriting(const std::string& path)
{
    return std::make_unique<bf::CFile>(path, bf::AccessMode::Write, bf::CreationMode::CreateAlways,
                                       bf::ShareMode::Read, false, false);
}

// Blocks of many sizes, each naming its number, the way a writer's callers hand them over.
std::vector<std::string> NumberedBlocks(int count)
{
    std::vector<std::string> blocks;
    for (int i = 0; i < count; ++i)
        blocks.push_back(std::string(static_cast<std::size_t>(i % 37), '.') + "<" + std::to_string(i) +
                         ">\n");
    return blocks;
}
// The niceness of the process's thread named `name`, or nothing while none is.
std::optional<int> NicenessOfThreadNamed(const std::string& name)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        std::string shown;
        std::getline(std::ifstream(entry.path() / "comm"), shown);
        if (shown != name)
            continue;
        errno = 0;
        const int niceness =
            ::getpriority(PRIO_PROCESS, static_cast<id_t>(std::stol(entry.path().filename())));
        if (errno == 0)
            return niceness;
    }
    return std::nullopt;
}
} // namespace

// The writing thread shows its name, and runs at niceness 10: on a machine with few cores the threads
// that make the blocks go first.
TEST(QueuedFileWriter, TheWritingThreadIsNamedAndYieldsToTheCallers)
{
    testsupport::TempDir dir;
    const auto file = OpenForWriting(dir / "named.log");
    bf::CQueuedFileWriter writer(*file);
    EXPECT_TRUE(testsupport::PollUntil([] { return NicenessOfThreadNamed("QueuedWrites") == 10; },
                                       testsupport::EventBound, std::chrono::milliseconds(1)))
        << NicenessOfThreadNamed("QueuedWrites").value_or(-100);
}

// With a formatter, each block is written as the formatter makes it, on the writing thread, in the order
// handed over; a queue far smaller than the blocks still holds them back, and the end writes the rest.
TEST(QueuedFileWriter, AFormattersBytesAreWrittenForEachBlockInItsOrder)
{
    testsupport::TempDir dir;
    const std::string path = dir / "formatted.log";
    const auto file = OpenForWriting(path);
    std::string expected;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> onCaller{0};
    {
        bf::CQueuedFileWriter writer(*file, 64,
                                     [&](std::string_view block, bf::CWriteBlock& bytes)
                                     {
                                         onCaller += std::this_thread::get_id() == caller ? 1 : 0;
                                         bytes.Append("<");
                                         bytes.Append(block);
                                         bytes.Append(">\n");
                                     });
        bf::CWriteBlock block;
        for (const std::string& text : NumberedBlocks(300))
        {
            block.Append(text);
            writer.Write(block);
            expected += "<" + text + ">\n";
        }
        EXPECT_TRUE(writer.Flush());
        EXPECT_EQ(testsupport::ReadFile(path), expected);
        std::string last = "last";
        writer.Write(last);
        expected += "<last>\n";
    }
    EXPECT_EQ(testsupport::ReadFile(path), expected);
    EXPECT_EQ(onCaller.load(), 0);
}

// Bytes appended past the caches read as appended, whatever their length and wherever they begin in the
// block's room (a cache line's start, middle or end), after bytes appended the usual way.
TEST(WriteBlock, StreamedBytesReadAsAppendedAtEveryLengthAndStart)
{
    for (const std::size_t before : {0u, 1u, 17u, 63u, 64u})
        for (const std::size_t length : {0u, 1u, 15u, 63u, 64u, 65u, 127u, 128u, 4095u, 65536u + 13u})
        {
            std::string bytes(length, '\0');
            for (std::size_t i = 0; i < length; ++i)
                bytes[i] = static_cast<char>('a' + (i * 7 + length) % 26);
            bf::CWriteBlock block;
            const std::string head(before, '#');
            block.Append(head);
            block.AppendStreamed(bytes);
            block.AppendStreamed("|");
            ASSERT_EQ(block.View(), head + bytes + "|") << before << " " << length;
        }
}

// Blocks from two threads, each waiting for room in a queue far smaller than what they write, reach
// the file whole and each thread's in its order; the callers get their blocks back empty.
TEST(QueuedFileWriter, BlocksArriveWholeAndInTheirOrderWhenCallersWaitForRoom)
{
    testsupport::TempDir dir;
    const std::string path = dir / "queued.log";
    const auto file = OpenForWriting(path);
    ASSERT_TRUE(file->IsOpen());
    const std::vector<std::string> blocks = NumberedBlocks(2000);
    {
        bf::CQueuedFileWriter writer(*file, 64);
        const auto handOver = [&](const std::string& tag)
        {
            for (const std::string& text : blocks)
            {
                std::string block = tag + text;
                writer.Write(block);
                EXPECT_TRUE(block.empty());
            }
        };
        std::thread other(handOver, "B");
        handOver("A");
        other.join();
        EXPECT_TRUE(writer.Flush());
    }
    const std::string written = testsupport::ReadFile(path);
    for (const char* tag : {"A", "B"})
    {
        std::size_t previous = 0;
        for (const std::string& text : blocks)
        {
            const std::size_t at = written.find(tag + text, previous);
            ASSERT_NE(at, std::string::npos) << tag << text;
            previous = at + text.size();
        }
    }
    std::size_t total = 0;
    for (const std::string& text : blocks)
        total += 2 * (text.size() + 1);
    EXPECT_EQ(written.size(), total);
}

// What is handed over is in the file once Flush returns, and once the writer is gone without a Flush.
TEST(QueuedFileWriter, FlushAndTheEndWriteEverythingHandedOver)
{
    testsupport::TempDir dir;
    const std::string path = dir / "queued.log";
    const auto file = OpenForWriting(path);
    {
        bf::CQueuedFileWriter writer(*file);
        std::string block = "first\n";
        writer.Write(block);
        EXPECT_TRUE(writer.Flush());
        EXPECT_EQ(testsupport::ReadFile(path), "first\n");
        for (const std::string& text : NumberedBlocks(500))
        {
            block = text;
            writer.Write(block);
        }
    }
    std::string expected = "first\n";
    for (const std::string& text : NumberedBlocks(500))
        expected += text;
    EXPECT_EQ(testsupport::ReadFile(path), expected);
}

// Without a Flush, the writer still writes what it is handed: a block that comes while it naps after the
// block before, one that comes once it sleeps, and a burst that fills half of its queue.
TEST(QueuedFileWriter, BlocksAreWrittenWithoutAFlushWhetherTheWriterNapsOrSleeps)
{
    testsupport::TempDir dir;
    const std::string path = dir / "queued.log";
    const auto file = OpenForWriting(path);
    bf::CQueuedFileWriter writer(*file, 1024);
    std::string expected;
    const auto handOver = [&](const std::string& text)
    {
        std::string block = text;
        writer.Write(block);
        expected += text;
    };
    const auto written = [&]
    {
        return testsupport::PollUntil(
            [&] { return testsupport::ReadFile(path) == expected; },
            std::chrono::duration_cast<std::chrono::milliseconds>(testsupport::EventBound),
            std::chrono::milliseconds(1));
    };
    handOver("to a writer that sleeps since its start\n");
    EXPECT_TRUE(written());
    handOver("right after, while it naps\n");
    EXPECT_TRUE(written());
    // Far longer than a nap: the writer sleeps again.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    handOver("once it sleeps again\n");
    EXPECT_TRUE(written());
    for (const std::string& text : NumberedBlocks(300))
        handOver(text);
    EXPECT_TRUE(written());
}

// A block the file does not take makes the next Flush answer false, once, and the diagnostics log names
// the file, once for a run of lost blocks; the blocks after it are written as before.
TEST(QueuedFileWriter, FlushAnswersFalseOnceForABlockNotWritten)
{
    testsupport::TempDir dir;
    const std::string path = dir.Write("read-only.log", "kept\n");
    bf::CFile readOnly(path, bf::AccessMode::Read, bf::CreationMode::OpenExisting, false);
    ASSERT_TRUE(readOnly.IsOpen());
    const testsupport::LogWatch log;
    bf::CQueuedFileWriter refused(readOnly);
    std::string block = "lost\n";
    refused.Write(block);
    EXPECT_FALSE(refused.Flush());
    EXPECT_TRUE(refused.Flush());
    block = "lost too\n";
    refused.Write(block);
    EXPECT_FALSE(refused.Flush());
    EXPECT_EQ(testsupport::ReadFile(path), "kept\n");
    EXPECT_EQ(testsupport::CountOf(log.Text(), "Unable to write file '" + path + "' [" +
                                                   Platform::SystemErrorText(EBADF) +
                                                   "]: 5 bytes (1 line) were lost"),
              1)
        << log.Text();
    EXPECT_EQ(testsupport::CountOf(log.Text(), "Unable to write file '"), 1)
        << "a run of lost blocks is reported once";
}

// The blocks handed over while the writer works go to the file together, in one write of whole blocks
// that ends with the block passing GatherBytes; a write the file refuses loses the blocks gathered in it,
// named once with their bytes, and the blocks after them are written.
TEST(QueuedFileWriter, BlocksQueuedMeanwhileGoInOneWriteOfWholeBlocks)
{
    testsupport::TempDir dir;
    const std::string path = dir / "gathered.log";
    const auto file = OpenForWriting(path);
    const testsupport::LogWatch log;
    // Four blocks pass the bound: the eight handed over while the writer is held go in two writes.
    const std::size_t blockBytes = bf::CQueuedFileWriter::GatherBytes / 4 + 1;
    std::vector<std::string> blocks;
    for (char mark = 'a'; mark <= 'i'; ++mark)
        blocks.push_back(std::string(blockBytes - 1, mark) + "\n");
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> formatted{0};
    {
        bf::CQueuedFileWriter writer(*file, 16 * bf::CQueuedFileWriter::GatherBytes,
                                     [&](std::string_view block, bf::CWriteBlock& bytes)
                                     {
                                         if (formatted++ == 0)
                                             released.wait();
                                         bytes.Append(block);
                                     });
        // The first write passes, the second is refused.
        Platform::FailFileStep(Platform::FileStep::Write, ENOSPC, 1, 1);
        std::string block = blocks[0];
        writer.Write(block);
        ASSERT_TRUE(testsupport::PollUntil([&] { return formatted.load() == 1; }, testsupport::EventBound,
                                           std::chrono::milliseconds(1)));
        for (std::size_t i = 1; i < 8; ++i)
        {
            block = blocks[i];
            writer.Write(block);
        }
        release.set_value();
        EXPECT_FALSE(writer.Flush());
        block = blocks[8];
        writer.Write(block);
        EXPECT_TRUE(writer.Flush());
    }
    Platform::ClearFileFaults();
    // Written: a-d (the held block and the three queued behind it), then i; lost: e-h, in one write.
    const std::string written = testsupport::ReadFile(path);
    std::string marks; // each block's letter, in the order the file holds them
    for (std::size_t at = 0; at < written.size(); at = written.find('\n', at) + 1)
        marks += written[at];
    EXPECT_EQ(marks, "abcdi");
    EXPECT_TRUE(written == blocks[0] + blocks[1] + blocks[2] + blocks[3] + blocks[8])
        << "blocks are written whole";
    EXPECT_EQ(testsupport::CountOf(
                  log.Text(), "Unable to write file '" + path + "' [" + Platform::SystemErrorText(ENOSPC) +
                                  "]: " + std::to_string(4 * blockBytes) + " bytes (4 lines) were lost"),
              1)
        << log.Text();
}

// A block composed in the room of a write block keeps its bytes as it grows and as its front is dropped,
// and the writer writes blocks and texts in the order they were handed over, giving the caller an empty
// block back.
TEST(QueuedFileWriter, WriteBlocksAndTextsArriveInTheirOrder)
{
    bf::CWriteBlock grown;
    std::string expected;
    for (int i = 0; i < 3000; ++i)
    {
        const std::string piece = "<" + std::to_string(i) + ">";
        std::memcpy(grown.Room(piece.size()), piece.data(), piece.size());
        grown.Commit(piece.size());
        expected += piece;
    }
    ASSERT_EQ(grown.View(), expected);
    grown.Append("tail");
    grown.Truncate(grown.Size() - 2);
    EXPECT_EQ(grown.View(), expected + "ta");
    grown.Truncate(grown.Size() + 5);
    EXPECT_EQ(grown.Size(), expected.size() + 2) << "a block is not lengthened by Truncate";
    // Dropping the front keeps the rest in order at the start, and the room for what follows.
    grown.DropFront(expected.size() - 6);
    EXPECT_EQ(grown.View(), expected.substr(expected.size() - 6) + "ta");
    grown.Append("il");
    EXPECT_EQ(grown.View(), expected.substr(expected.size() - 6) + "tail");
    grown.DropFront(grown.Size() + 1);
    EXPECT_TRUE(grown.Empty()) << "dropping more than the block holds empties it";

    testsupport::TempDir dir;
    const std::string path = dir / "queued.log";
    const auto file = OpenForWriting(path);
    std::string written;
    {
        bf::CQueuedFileWriter writer(*file, 256);
        bf::CWriteBlock block;
        for (const std::string& text : NumberedBlocks(400))
        {
            block.Append(text);
            written += text;
            writer.Write(block);
            EXPECT_TRUE(block.Empty());
            if (text.size() % 3 == 0)
            {
                std::string line = "=" + text;
                writer.Write(line);
                EXPECT_TRUE(line.empty());
                written += "=" + text;
            }
        }
        bf::CWriteBlock empty;
        writer.Write(empty);
        EXPECT_TRUE(writer.Flush());
    }
    EXPECT_EQ(testsupport::ReadFile(path), written);
}
