/*
 * Pins down how the vStream kinds behave when driven through their function pointers: memory,
 * spilling, file, temporary file, descriptor and sink streams, then the copy, number and line
 * helpers on top of them. Reads and writes answer with byte counts, and the cause of a failure is
 * fetched separately through mordal::IoError. Tests about wiping first make a hard link to the
 * file, so its bytes can still be read after the stream has rewritten or deleted it.
 * SetPacketEndResult is state shared between calls, so tests that set it put it back to 0.
 */
#include "Md5.h"
#include "MordalTesting.h"
#include "StreamIo.h"

#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

using mordal_testing::ReadAll;

namespace
{
// Letters a to z repeated, so a byte shows its offset modulo 26: index 10 is 'k' and index 26 is
// 'a' again. Data shifted by a few bytes therefore compares unequal.
std::string Pattern(std::size_t n)
{
    std::string data(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        data[i] = static_cast<char>('a' + i % 26);
    return data;
}

// Plays the part of exhausted memory: requests up to 1024 bytes go to vRealloc, larger ones get
// null as from a failed allocation.
void* RefuseAbove1024(void* block, size_t new_size, size_t old_size)
{
    return new_size > 1024 ? nullptr : vRealloc(block, new_size, old_size);
}

// A work folder of its own for the streams' relative names, and the settings given back at the end.
class MordalFileStreams : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mordal_testing::ClearSettings();
        mordal::ReplaceText(&vSettings->work_dir, work.Path().c_str());
        mordal::ReplaceText(&vSettings->lib_dir, lib.Path().c_str());
    }
    void TearDown() override { mordal_testing::ClearSettings(); }

    // Two separate folders let a test tell from the path alone which one a relative name was
    // resolved against.
    testsupport::TempDir work{"mordal-streams"};
    testsupport::TempDir lib{"mordal-streams-lib"};
};
} // namespace

TEST(MordalMemStreams, GrowthByStepsAndDoubling)
{
    // The first byte brings a capacity of 1024. Another 1025 bytes make 1026, which no longer fit,
    // and the capacity goes to 2048.
    vStream* s = vTempMemStream();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->write(s, "x", 1), 1);
    uint32_t capacity = 0, length = 0, position = 0;
    vLookMemStream(s, nullptr, &capacity, &length, nullptr);
    EXPECT_EQ(capacity, 1024u);
    const std::string more = Pattern(1025);
    EXPECT_EQ(s->write(s, more.data(), 1025), 1025);
    vLookMemStream(s, nullptr, &capacity, &length, &position);
    EXPECT_EQ(capacity, 2048u);
    EXPECT_EQ(length, 1026u);
    EXPECT_EQ(ReadAll(s), "x" + more);
    // The stream's length call counts what is left to read, so it is 0 after ReadAll and 1026
    // again after rewinding, whereas vLookMemStream gave the whole 1026.
    EXPECT_EQ(s->length(s), 0);
    s->rewind_read(s);
    EXPECT_EQ(s->length(s), 1026);
    s->close(s);
}

TEST(MordalMemStreams, AFullFixedBufferRefusesWithNoMemory)
{
    char buffer[8] = "1234567";
    // Seven of the eight bytes count as content, so exactly one more fits. It replaces the
    // terminating zero, which is why the buffer is later compared with an explicit size of 8.
    vStream* s = vMemStream(buffer, sizeof buffer, 7, vDummyRealloc);
    EXPECT_EQ(s->write(s, "8", 1), 1);
    EXPECT_EQ(s->write(s, "9", 1), 0);
    EXPECT_EQ(mordal::IoError(), 12);
    EXPECT_EQ(vIORet(mordal::IoError()), V_NO_MEMORY);
    EXPECT_EQ(mordal::WriteExactly(s, "9", 1), V_NO_MEMORY);
    EXPECT_EQ(ReadAll(s), "12345678");
    s->close(s); // the caller's buffer stays the caller's
    EXPECT_EQ(std::string(buffer, 8), "12345678");
}

TEST(MordalMemStreams, TailDropsTheFrontAndMovesThePosition)
{
    // Ten of 30 bytes are read before the cut. Dropping 4 leaves 26 bytes and moves the position
    // from 10 to 6; dropping 10 leaves 20 and position 0. Both go on reading at the original byte
    // 10. Dropping 30 or more empties the stream, and a count past the end is no error.
    const struct
    {
        uint32_t drop;
        uint32_t length;
        uint32_t position;
        std::string rest;
    } cases[] = {{10, 20, 0, Pattern(30).substr(10)},
                 {4, 26, 6, Pattern(30).substr(10)},
                 {30, 0, 0, ""},
                 {99, 0, 0, ""}};
    for (const auto& c : cases)
    {
        vStream* s = vTempMemStream();
        const std::string data = Pattern(30);
        s->write(s, data.data(), 30);
        char first[10];
        ASSERT_EQ(s->read(s, first, 10), 10);
        EXPECT_EQ(vMemStreamTail(s, c.drop), c.position) << c.drop;
        uint32_t length = 0, position = 0;
        vLookMemStream(s, nullptr, nullptr, &length, &position);
        EXPECT_EQ(length, c.length) << c.drop;
        EXPECT_EQ(position, c.position) << c.drop;
        EXPECT_EQ(ReadAll(s), c.rest) << c.drop;
        s->close(s);
    }
}

// The bytes a tail cuts off are wiped in the buffer the stream keeps, whether it keeps some or none.
TEST(MordalMemStreams, TheBytesATailDropsAreWiped)
{
    for (const uint32_t drop : {10u, 30u, 99u})
    {
        vStream* s = vTempMemStream();
        const std::string data = Pattern(30);
        s->write(s, data.data(), 30);
        vMemStreamTail(s, drop);
        unsigned char* buffer = nullptr;
        uint32_t capacity = 0, length = 0;
        vLookMemStream(s, &buffer, &capacity, &length, nullptr);
        ASSERT_NE(buffer, nullptr);
        const std::string kept = drop < 30 ? data.substr(drop) : "";
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), kept) << drop;
        // With 10 dropped, the 20 kept bytes move to the front and the last 10 of the old 30 have
        // to be zero; with 30 or 99 dropped, all 30 have to be.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + length, 30 - length),
                  std::string(30 - length, '\0'))
            << drop;
        s->close(s);
    }
}

TEST(MordalMemStreams, ASpillingStreamBecomesATemporaryFileThatIsWipedAndDeleted)
{
    testsupport::TempDir tmp("mordal-spill");
    testsupport::ScopedEnvironment tmpdir("TMPDIR", tmp.Path());
    vStream* s = vTempStream();
    // The refusing allocator is set before the first write. 1000 bytes stay within its limit and
    // in memory; 2000 more need room for 3000, the request is refused, and the stream turns into a
    // file.
    s->realloc = RefuseAbove1024;
    const std::string first = Pattern(1000);
    const std::string second = Pattern(2000);
    ASSERT_EQ(s->write(s, first.data(), 1000), 1000);
    EXPECT_EQ(s->kind, V_MEM_STREAM);
    ASSERT_EQ(s->write(s, second.data(), 2000), 2000);
    EXPECT_EQ(s->kind, V_FILE_STREAM);
    ASSERT_NE(s->name, nullptr);
    // Copied because the path is still needed after the stream is closed.
    const std::string path = s->name;
    EXPECT_EQ(std::filesystem::path(path).parent_path(), tmp.Path());
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("mord", 0), 0u);

    s->rewind_read(s);
    // The bytes already held in memory have to reach the file ahead of the write that caused the
    // change.
    EXPECT_EQ(ReadAll(s), first + second);

    // A second name of the same file shows what the close leaves in its bytes.
    const std::string link = tmp / "seen";
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    s->close(s);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(tmp.Read("seen"), std::string(3000, '\xBE'));

    // Without the spill flag the same refusal is a failed write.
    vStream* fixed = vTempMemStream();
    fixed->realloc = RefuseAbove1024;
    fixed->write(fixed, first.data(), 1000);
    EXPECT_EQ(fixed->write(fixed, second.data(), 2000), 0);
    EXPECT_EQ(mordal::IoError(), 12);
    fixed->close(fixed);
}

// Backslashes become slashes. A relative name found in the work folder resolves there; one that is
// not found gets the library folder's path, even though no such file exists there either. An
// absolute name stays as it is.
TEST_F(MordalFileStreams, RelativeNamesAndBackslashes)
{
    work.Write("a/b.txk", "here");
    vStream* inWork = vFileStream("a\\b.txk");
    EXPECT_STREQ(inWork->name, (work / "a/b.txk").c_str());
    inWork->close(inWork);
    vStream* inLib = vFileStream("missing.txk");
    EXPECT_STREQ(inLib->name, (lib / "missing.txk").c_str());
    inLib->close(inLib);
    vStream* absolute = vFileStream("/x/y.txk");
    EXPECT_STREQ(absolute->name, "/x/y.txk");
    absolute->close(absolute);
}

TEST_F(MordalFileStreams, RewritingWipesTheOldContentFirst)
{
    work.Write("ring.txk", "secret key material");
    // The link has to exist before the rewrite, as it is the only way to see what became of the
    // old bytes.
    ASSERT_EQ(::link((work / "ring.txk").c_str(), (work / "old").c_str()), 0);
    vStream* s = vFileStream("ring.txk");
    EXPECT_EQ(s->rewind_read(s), 0);
    EXPECT_EQ(ReadAll(s), "secret key material");
    EXPECT_EQ(s->rewind_write(s), 0);
    // "secret key material" has 19 characters, each overwritten by the time rewind_write returns
    // and before any new byte is written.
    EXPECT_EQ(work.Read("old"), std::string(19, '\xBE'));
    EXPECT_EQ(s->write(s, "new", 3), 3);
    s->close(s);
    EXPECT_EQ(work.Read("ring.txk"), "new");
}

TEST_F(MordalFileStreams, AMissingFileRecordsItsError)
{
    vStream* s = vFileStream("absent.txk");
    EXPECT_NE(s->rewind_read(s), 0);
    // The error is looked at right after the failing call, before other stream calls are made.
    EXPECT_EQ(vIORet(mordal::IoError()), V_FILE_NOT_FOUND);
    char c;
    // A stream whose file could not be opened can still be read, measured and closed; it just
    // behaves as empty.
    EXPECT_EQ(s->read(s, &c, 1), 0);
    EXPECT_EQ(s->length(s), 0);
    s->close(s);
}

TEST_F(MordalFileStreams, ATemporaryFileStreamIsReadBackAndRemoved)
{
    testsupport::ScopedEnvironment tmpdir("TMPDIR", work.Path());
    vStream* s = vTempFileStream();
    ASSERT_NE(s, nullptr);
    const std::string path = s->name;
    EXPECT_EQ(s->write(s, "scratch", 7), 7);
    s->rewind_read(s);
    EXPECT_EQ(s->length(s), 7);
    EXPECT_EQ(ReadAll(s), "scratch");

    // Rewritten, it is emptied in place: the file keeps its owner-only rights.
    ASSERT_EQ(::link(path.c_str(), (work / "seen").c_str()), 0);
    EXPECT_EQ(s->rewind_write(s), 0);
    EXPECT_EQ(s->write(s, "two", 3), 3);
    s->rewind_read(s);
    EXPECT_EQ(ReadAll(s), "two");
    // Seeing "two" through the link shows that the same file was reused. A file deleted and made
    // anew would have left the link with the old content.
    EXPECT_EQ(work.Read("seen"), "two");
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    s->close(s);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Three bytes, not seven: the rewrite had already cut the file from "scratch" to "two".
    EXPECT_EQ(work.Read("seen"), std::string(3, '\xBE'));
}

TEST(MordalOtherStreams, DescriptorsAndSinks)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    vStream* out = vHandleStream(fds[1]);
    vStream* in = vHandleStream(fds[0]);
    EXPECT_EQ(out->write(out, "piped", 5), 5);
    EXPECT_EQ(out->count, 5);
    // A pipe has no length to ask for, so the call gives 0 and leaves an error behind.
    EXPECT_EQ(out->length(out), 0);
    EXPECT_EQ(mordal::IoError(), 29);
    out->close(out);
    // A result of 0 also proves the descriptor was still open. This close is needed before the
    // read below: while a write end is open, ReadAll would wait for more bytes instead of meeting
    // the end.
    EXPECT_EQ(::close(fds[1]), 0); // the stream left it open
    EXPECT_EQ(ReadAll(in), "piped");
    in->close(in);
    ::close(fds[0]);

    // The sink accepts and counts bytes but keeps none, so reading from it gives nothing.
    vStream* sink = vDummyStream();
    EXPECT_EQ(sink->write(sink, "abc", 3), 3);
    EXPECT_EQ(sink->count, 3);
    char c;
    EXPECT_EQ(sink->read(sink, &c, 1), 0);
    EXPECT_STREQ(vNewName(sink, "named"), "named");
    EXPECT_EQ(vNewName(sink, nullptr), nullptr);
    sink->close(sink);
}

TEST(MordalStreamCopy, CountsEndsAndDigests)
{
    const std::string data = Pattern(1300);
    vStream* from = vTempMemStream();
    from->write(from, data.data(), 1300);
    vStream* to = vTempMemStream();
    MD5_CTX digest;
    MD5Init(&digest);
    // A count of -1 copies up to the end of the source, and the digest takes in the bytes on the
    // way.
    EXPECT_EQ(vCopyStream(from, to, -1, &digest), V_OK);
    EXPECT_EQ(ReadAll(to), data);
    unsigned char ours[16], expected[16];
    MD5Final(ours, &digest);
    mordal::Md5(data.data(), data.size(), expected);
    EXPECT_EQ(mordal_testing::Hex(ours, 16), mordal_testing::Hex(expected, 16));

    from->rewind_read(from);
    // Without a target the bytes are only consumed: 1000 of 1300 are passed over and 300 remain.
    EXPECT_EQ(vCopyStream(from, nullptr, 1000, nullptr), V_OK);
    EXPECT_EQ(from->length(from), 300);

    vStream* short40 = vTempMemStream();
    short40->write(short40, data.data(), 40);
    // When the source ends before the count is reached, here after 40 of 100 bytes, the copy
    // returns the result set here. It is set back to 0 so that later reads do not inherit it.
    mordal::SetPacketEndResult(V_BAD_FORMAT);
    EXPECT_EQ(vCopyStream(short40, nullptr, 100, nullptr), V_BAD_FORMAT);
    mordal::SetPacketEndResult(0);
    for (vStream* s : {from, to, short40})
        s->close(s);
}

TEST(MordalStreamHelpers, NumbersLinesAndShortReads)
{
    vStream* s = vTempMemStream();
    EXPECT_EQ(mordal::WriteNumber(s, 0x0102, 2), V_OK);
    EXPECT_EQ(mordal::WriteNumber(s, 0xA1B2C3D4, 4), V_OK);
    // 0x100 does not fit in one byte, and 5 is a width the function refuses. Neither call may
    // write anything, or the line read further down would not come out whole.
    EXPECT_EQ(mordal::WriteNumber(s, 0x100, 1), V_INTERNAL);
    EXPECT_EQ(mordal::WriteNumber(s, 1, 5), V_INTERNAL);
    EXPECT_EQ(mordal::WriteLine(s, "line one"), V_OK);
    uint64_t value = 0;
    EXPECT_EQ(mordal::ReadNumber(s, 2, value), V_OK);
    EXPECT_EQ(value, 0x0102u);
    EXPECT_EQ(mordal::ReadNumber(s, 4, value), V_OK);
    EXPECT_EQ(value, 0xA1B2C3D4u);
    EXPECT_EQ(mordal::ReadNumber(s, 9, value), V_INTERNAL);
    char line[64];
    bool end = false;
    // The count takes in the line end that the buffer leaves out: 8 characters plus 2. The refused
    // 9-byte read just before must not have consumed any of them.
    EXPECT_EQ(mordal::ReadLine(s, line, sizeof line, end), 10);
    EXPECT_STREQ(line, "line one");
    EXPECT_EQ(mordal::ReadLine(s, line, sizeof line, end), 0);

    mordal::SetPacketEndResult(V_END_OF_DATA);
    EXPECT_EQ(mordal::ReadNumber(s, 1, value), V_END_OF_DATA);
    EXPECT_EQ(mordal::Skip(s, 1), V_END_OF_DATA);
    mordal::SetPacketEndResult(0);
    s->close(s);
}
