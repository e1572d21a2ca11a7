/*
 * Tests the binary file class against real files in a temporary folder, and against a pipe for
 * line-wise writing. They cover the creation modes, access rights, positions and truncation,
 * folder creation, writes from several threads, and the reading of a whole file. Results are
 * mostly checked through the folder helper or the raw descriptor, so the class is not its own
 * witness.
 */
#include "foundation/Files/BinaryFile.h"

#include "foundation/Files/FileUtils.h"
#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bf = Library::BinaryFile;
using bf::AccessMode;
using bf::CreationMode;
using bf::SeekOrigin;
using bf::ShareMode;

namespace
{
// The module directory is pointed at a fresh temporary folder, which lets the tests open files by
// bare name and find them again through dir.
class BinaryFileTest : public ::testing::Test
{
protected:
    void SetUp() override { Library::FileUtils::SetModuleDirectoryOverride(dir.Path()); }
    void TearDown() override { Library::FileUtils::SetModuleDirectoryOverride(""); }

    std::string Contents(const Library::Buffer& b)
    {
        return std::string(reinterpret_cast<const char*>(b.Data()), b.Size());
    }

    testsupport::TempDir dir;
};
} // namespace

TEST_F(BinaryFileTest, CreationModes)
{
    dir.Write("old.bin", "old content");
    // Each row gives a mode, a file name, whether opening succeeds, and what is on disk
    // afterwards. The last row uses a number outside the listed modes and expects a refusal that
    // creates nothing.
    const struct
    {
        CreationMode mode;
        const char* name;
        bool open;
        const char* contentAfter; // nullptr: the file does not exist afterwards
    } cases[] = {
        {CreationMode::CreateNew, "old.bin", false, "old content"},
        {CreationMode::CreateNew, "new1.bin", true, ""},
        {CreationMode::CreateAlways, "old.bin", true, ""},
        {CreationMode::CreateAlways, "new2.bin", true, ""},
        {CreationMode::OpenExisting, "missing1.bin", false, nullptr},
        {CreationMode::OpenAlways, "new3.bin", true, ""},
        {CreationMode::TruncateExisting, "missing2.bin", false, nullptr},
        {static_cast<CreationMode>(7), "new4.bin", false, nullptr},
    };
    for (const auto& c : cases)
    {
        {
            // The inner scope closes the file before its content is read back.
            bf::CFile file(c.name, AccessMode::Read | AccessMode::Write, c.mode, false);
            EXPECT_EQ(file.IsOpen(), c.open) << c.name;
        }
        if (c.contentAfter)
            EXPECT_EQ(dir.Read(c.name), c.contentAfter) << c.name;
        else
            EXPECT_FALSE(dir.Exists(c.name)) << c.name;
        // Puts the content back after a row that used this file, since CreateAlways empties it and
        // later rows should not depend on that.
        if (std::strcmp(c.name, "old.bin") == 0)
            dir.Write("old.bin", "old content");
    }

    dir.Write("t.bin", "0123");
    bf::CFile truncated("t.bin", AccessMode::Write, CreationMode::TruncateExisting, false);
    EXPECT_TRUE(truncated.IsOpen());
    EXPECT_EQ(truncated.Size(), 0u);
}

TEST_F(BinaryFileTest, AFileThatIsNotOpenDoesNothing)
{
    dir.Write("exists.bin", "abc");
    // CreateNew refuses an existing file, which gives an object that is not open while the file on
    // disk has content to protect.
    bf::CFile file("exists.bin", AccessMode::Write, CreationMode::CreateNew, false);
    ASSERT_FALSE(file.IsOpen());
    char buf[4];
    // Starts with three bytes so that the clearing done by ReadAll can be seen in the size.
    Library::Buffer buffer(Library::Buffer("xyz", 3));
    EXPECT_EQ(file.WriteSome("abc", 3), 0u);
    EXPECT_FALSE(file.Write("abc", 3));
    EXPECT_FALSE(file.Write(std::string("abc")));
    EXPECT_EQ(file.ReadSome(buf, sizeof buf), 0u);
    file.ReadAll(buffer, 3);
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_FALSE(file.SeekToBegin());
    EXPECT_FALSE(file.SeekToEnd());
    EXPECT_FALSE(file.Seek(SeekOrigin::Begin, 0));
    EXPECT_FALSE(file.Truncate());
    EXPECT_EQ(dir.Read("exists.bin"), "abc");

    // A folder is not a file.
    bf::CFile folder(dir.Path(), AccessMode::Read, CreationMode::OpenExisting, false);
    EXPECT_FALSE(folder.IsOpen());
}

TEST_F(BinaryFileTest, WritingReadingAndPositions)
{
    {
        bf::CFile file("data.bin", AccessMode::Read | AccessMode::Write, CreationMode::CreateAlways, false);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_TRUE(file.Write(std::string("abcdef")));
        EXPECT_TRUE(file.Write(Library::Buffer("gh", 2)));
        EXPECT_TRUE(file.Write("", 0));
        // Six bytes, two bytes and an empty write make 8.
        EXPECT_EQ(file.Size(), 8u);

        char buf[16] = {};
        EXPECT_TRUE(file.Seek(SeekOrigin::Begin, 2));
        EXPECT_EQ(file.ReadSome(buf, 3), 3u);
        EXPECT_STREQ(buf, "cde");
        // The read of "cde" ended at position 5, so going back 2 leads to 3, and five bytes remain
        // up to the end at 8.
        EXPECT_TRUE(file.Seek(SeekOrigin::Current, -2));
        EXPECT_EQ(file.ReadSome(buf, sizeof buf), 5u); // stops at the end of the file
        EXPECT_EQ(std::string(buf, 5), "defgh");
        // Three before the end of 8 is position 5; Truncate cuts there and leaves "abcde".
        EXPECT_TRUE(file.Seek(SeekOrigin::End, -3));
        EXPECT_TRUE(file.Truncate());
        EXPECT_EQ(file.Size(), 5u);
        // A position before the start is refused.
        EXPECT_FALSE(file.Seek(SeekOrigin::Begin, -1));
        EXPECT_TRUE(file.Seek(static_cast<SeekOrigin>(9), 1)); // counts as Begin
        EXPECT_EQ(file.ReadSome(buf, 1), 1u);
        EXPECT_EQ(buf[0], 'b');

        Library::Buffer all;
        EXPECT_TRUE(file.SeekToBegin());
        file.ReadAll(all, 5);
        EXPECT_EQ(Contents(all), "abcde");
        // Asking for more than there is clears the buffer.
        EXPECT_TRUE(file.SeekToBegin());
        file.ReadAll(all, 6);
        EXPECT_EQ(all.Size(), 0u);
    }
    // Opening at the end appends.
    {
        // The last argument asks for the position at the end; the earlier content stays and the
        // new bytes follow it.
        bf::CFile file("data.bin", AccessMode::Write, CreationMode::OpenExisting, true);
        EXPECT_TRUE(file.Write(std::string("XY")));
    }
    EXPECT_EQ(dir.Read("data.bin"), "abcdeXY");

    // The rights the file was opened with are kept.
    bf::CFile readOnly("data.bin", AccessMode::Read, CreationMode::OpenExisting, false);
    EXPECT_FALSE(readOnly.Write(std::string("no")));
    bf::CFile writeOnly("data.bin", AccessMode::Write, CreationMode::OpenExisting, false);
    char c = 0;
    EXPECT_EQ(writeOnly.ReadSome(&c, 1), 0u);
    EXPECT_EQ(dir.Read("data.bin"), "abcdeXY");
}

TEST_F(BinaryFileTest, CreatesFoldersOnRequest)
{
    // The two files differ in the last argument, which decides whether missing folders are
    // created. The second also writes its path with backslashes, and the check with forward
    // slashes shows that they were taken as separators.
    bf::CFile without("a/b/x.bin", AccessMode::Write, CreationMode::CreateAlways, ShareMode::Read, false,
                      false);
    EXPECT_FALSE(without.IsOpen());
    bf::CFile with("a\\b\\x.bin", AccessMode::Write, CreationMode::CreateAlways,
                   ShareMode::Read | ShareMode::Write, false, true);
    EXPECT_TRUE(with.IsOpen());
    EXPECT_TRUE(dir.Exists("a/b/x.bin"));
}

// Each thread writes records of one letter, from A to D. A record torn by another thread would mix
// letters within a block of 64 bytes.
TEST_F(BinaryFileTest, EachWriteIsWholeWhenThreadsShareTheFile)
{
    constexpr int Threads = 4;
    constexpr int Records = 200;
    constexpr std::size_t RecordSize = 64;
    bf::CFile file("shared.bin", AccessMode::Write, CreationMode::CreateAlways, false);
    ASSERT_TRUE(file.IsOpen());
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back(
            [&file, t]
            {
                const std::string record(RecordSize, static_cast<char>('A' + t));
                for (int i = 0; i < Records; ++i)
                    file.Write(record);
            });
    for (std::thread& w : writers)
        w.join();
    const std::string all = dir.Read("shared.bin");
    // 4 times 200 times 64 is 51200 bytes; a smaller size would mean that writes were lost or had
    // overwritten each other.
    ASSERT_EQ(all.size(), Threads * Records * RecordSize);
    for (std::size_t at = 0; at < all.size(); at += RecordSize)
        ASSERT_EQ(all.substr(at, RecordSize), std::string(RecordSize, all[at])) << "record at " << at;
}

TEST_F(BinaryFileTest, WholeFileRead)
{
    // The length 4 is given because the text holds a zero byte, at which a plain C string would
    // end. The 0xFF checks that high bytes pass unchanged.
    dir.Write("content.bin", std::string("a\0b\xFF", 4));
    EXPECT_EQ(Contents(bf::GetFileBuffer("content.bin")), std::string("a\0b\xFF", 4));
    dir.Write("empty.bin", "");
    EXPECT_EQ(bf::GetFileBuffer(dir / "empty.bin").Size(), 0u);
    try
    {
        bf::GetFileBuffer("missing.bin");
        // Reached only if no exception came; without it the test would pass silently in that case.
        ADD_FAILURE() << "no error raised";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Library::BinaryFile::GetFileBuffer(missing.bin) unable to open file [(2):No "
                               "such file or directory]");
    }
}

// A pipe that takes part of a text of lines cannot be cut back: the torn line stays, and the next
// WriteLines begins with a line feed, so that its first line is not glued onto the torn one. The count is
// what the pipe took; the error says why the rest was not written.
TEST_F(BinaryFileTest, WriteLinesEndsATornLineInAPipeBeforeTheNextLines)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int reader = ends[0];
    // The write end is handed to the file object, so the test closes only the read end itself.
    bf::CFile pipe("pipe", Platform::FileHandle(ends[1]), AccessMode::Write);
    std::string lines;
    // 256 KiB is more than a Linux pipe holds by default, so the write cannot be completed while
    // nobody reads.
    for (int i = 0; lines.size() < 256 * 1024; ++i)
        lines += "record " + std::to_string(i) + std::string(90, '.') + "\n";
    // The pipe is never waited for: it takes what it has room for.
    Platform::StopSwitch stop;
    // Raised before the write, so that WriteLines gives up with ECANCELED when the pipe is full
    // and does not wait for a reader that would never come.
    stop.Raise();
    const bf::CFile::LinesWritten torn = pipe.WriteLines(lines.data(), lines.size(), &stop);
    EXPECT_EQ(torn.error, ECANCELED);
    ASSERT_GT(torn.bytes, 0u);
    ASSERT_LT(torn.bytes, lines.size());
    std::string taken(torn.bytes, '\0');
    // Reads exactly what was taken, which empties the pipe and makes room for the next lines.
    ASSERT_EQ(::read(reader, taken.data(), taken.size()), static_cast<ssize_t>(taken.size()));
    EXPECT_EQ(taken, lines.substr(0, torn.bytes));

    const std::string next = "next record\n";
    const bf::CFile::LinesWritten written = pipe.WriteLines(next.data(), next.size(), &stop);
    EXPECT_EQ(written.error, 0);
    EXPECT_EQ(written.bytes, next.size());
    // The cut may happen to fall right after a line, and then no extra line feed is expected.
    // Otherwise 13 bytes arrive: the line feed and the 12 of the next record.
    const std::string expected = (taken.back() == '\n' ? "" : "\n") + next;
    // Filled with zeros and larger than the expected text, so that it can be compared as a C
    // string.
    char after[64] = {};
    ASSERT_EQ(::read(reader, after, sizeof after), static_cast<ssize_t>(expected.size()));
    EXPECT_EQ(std::string(after), expected);
    ::close(reader);
}
