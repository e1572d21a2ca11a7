// Buffered reads of a file bounded by its size at the open: reads inside one read window and reads that
// cross from one window into the next give the file's bytes, and no read passes the size.

#include "jddata/BoundedFile.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t Window = 1 << 20;

std::string Pattern(std::size_t size)
{
    std::string bytes(size, 0);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

TEST(JdBoundedFile, ReadsGiveTheFilesBytesAcrossWindowsAndStopAtItsSize)
{
    testsupport::TempDir dir{"bounded-file"};
    const std::string bytes = Pattern(2 * Window + 100);
    const std::string path = testsupport::WriteFile(dir / "file", bytes);
    jddata::BoundedFile file;
    ASSERT_EQ(file.Open(path), 0);

    // Seven bytes at a time: reads end at, start at and cross every window's end.
    std::string read;
    char chunk[7];
    while (file.Remaining() >= sizeof chunk)
    {
        ASSERT_TRUE(file.Read(chunk, sizeof chunk)) << file.Tell();
        read.append(chunk, sizeof chunk);
    }
    EXPECT_EQ(read, bytes.substr(0, read.size()));

    // A little-endian number across the first window's end.
    ASSERT_TRUE(file.Seek(Window - 2));
    uint32_t value = 0;
    ASSERT_TRUE(file.ReadValue(value));
    const auto byte = [&](std::size_t at)
    { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])); };
    EXPECT_EQ(value, byte(Window - 2) | byte(Window - 1) << 8 | byte(Window) << 16 | byte(Window + 1) << 24);

    // Back inside a window read before, then a read one byte past the size: it fails and the reader
    // stays failed, for the bytes its window holds too, until the next seek.
    ASSERT_TRUE(file.Seek(10));
    ASSERT_TRUE(file.Read(chunk, 3));
    EXPECT_EQ(std::string(chunk, 3), bytes.substr(10, 3));
    ASSERT_TRUE(file.Seek(bytes.size() - 5));
    std::vector<char> tail(6);
    ASSERT_TRUE(file.Read(tail.data(), 2)); // the window now holds the file's last five bytes
    EXPECT_FALSE(file.Read(tail.data(), 4));
    EXPECT_FALSE(file.Good());
    EXPECT_FALSE(file.Read(tail.data(), 1));
    ASSERT_TRUE(file.Seek(bytes.size() - 5));
    EXPECT_TRUE(file.Read(tail.data(), 5));
    EXPECT_EQ(std::string(tail.data(), 5), bytes.substr(bytes.size() - 5));
    EXPECT_FALSE(file.Read(tail.data(), 1));
    EXPECT_TRUE(file.Seek(0));
    EXPECT_TRUE(file.Read(chunk, 0));
}
} // namespace
