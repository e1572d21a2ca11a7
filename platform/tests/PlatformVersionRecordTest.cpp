// The version record read from program files.

#include "platform/Program.h"
#include "platform/VersionRecord.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

// Places the record in this test program itself. The numbers recur in the expected texts and in
// the byte pattern searched for below, so they change together; 65535 fills both bytes of its
// field.
PLATFORM_VERSION_RECORD(4, 0, 12, 65535);

namespace
{
TEST(PlatformVersionRecord, ReadsTheRecordOfAProgramFile)
{
    EXPECT_EQ(Platform::ReadVersionRecord(Platform::ProgramPath()), "4.0.12.65535");
    // The record is read from the file, not from the running process: a copy answers the same.
    const testsupport::TempDir dir("version");
    std::filesystem::copy_file(Platform::ProgramPath(), dir / "copy");
    EXPECT_EQ(Platform::ReadVersionRecord(dir / "copy"), "4.0.12.65535");
}

TEST(PlatformVersionRecord, FilesWithoutAWellFormedRecordAnswerNothing)
{
    const testsupport::TempDir dir("version");
    const std::string program = testsupport::ReadFile(Platform::ProgramPath());
    // The tag is searched together with the four numbers as 16-bit little-endian values, 12 being
    // 0c 00. The explicit length 8 keeps the zero bytes, which would otherwise end the text early.
    const auto tag =
        program.find(std::string(Platform::VersionRecordTag, 8) + std::string("\x04\0\0\0\x0c\0\xff\xff", 8));
    ASSERT_NE(tag, std::string::npos);
    // Only one byte of the tag changes and the numbers stay intact, so the tag alone decides the
    // refusal.
    std::string wrongTag = program;
    wrongTag[tag] = 'X';

    // The 64 bytes kept are the size of a 64-bit ELF header, so what the header points to is gone.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"text", "not an ELF file at all, long enough to hold a header.............................."},
        {"truncated", program.substr(0, 64)},
        {"wrong-tag", wrongTag},
    };
    for (const auto& [name, content] : files)
        EXPECT_EQ(Platform::ReadVersionRecord(dir.Write(name, content)), "") << name;
    EXPECT_EQ(Platform::ReadVersionRecord(dir / "missing"), "");
    EXPECT_EQ(Platform::ReadVersionRecord("/bin/sh"), "");
}
} // namespace
