// Buffers for secrets and the whole-file read into them: no copy left in a freed block, in the buffer
// after a failure, or in core files.

#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "platform/SecretMemory.h"
#include "testsupport/SecretTraces.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>

namespace
{
std::string RandomWord(const std::string& prefix)
{
    std::random_device source;
    std::ostringstream word;
    word << prefix << std::hex << source() << source() << source();
    return word.str();
}

bool AllZero(const Platform::SecretMemory& memory)
{
    return std::all_of(memory.Data(), memory.Data() + memory.Capacity(),
                       [](unsigned char c) { return c == 0; });
}

// The VmFlags of the mapping that holds the address, from /proc/self/smaps; empty when none does.
std::string MappingFlags(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);)
    {
        unsigned long long start = 0;
        unsigned long long end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> start >> dash >> end && dash == '-')
            inside = start <= at && at < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

TEST(PlatformSecretMemory, ABlockIsKeptOutOfCoreFilesAndWipedWholeWhenItGrowsOrGoes)
{
    const std::string secret = RandomWord("secret-memory-");
    Platform::SecretMemory memory;
    ASSERT_TRUE(memory.Append(secret.data(), secret.size()));
    EXPECT_EQ(memory.View(), secret);
    EXPECT_EQ(memory.Capacity() % static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), 0u);
    EXPECT_NE(MappingFlags(memory.Data()).find(" dd"), std::string::npos) << MappingFlags(memory.Data());

    {
        const testsupport::FreedBlockWatch freed({secret});
        // Growing moves the bytes into a new block; the old one goes back zeroed.
        ASSERT_TRUE(memory.Reserve(memory.Capacity() + 1));
        EXPECT_EQ(memory.View(), secret);
        // Shrinking zeroes what was cut off, and clearing the whole block.
        memory.Resize(7);
        EXPECT_EQ(memory.View(), secret.substr(0, 7));
        memory.Clear();
        EXPECT_TRUE(AllZero(memory));
        ASSERT_TRUE(memory.Append(secret.data(), secret.size()));
        Platform::SecretMemory moved(std::move(memory));
        EXPECT_EQ(memory.Data(), nullptr);
        EXPECT_EQ(moved.View(), secret);
        moved.Release();
        EXPECT_EQ(moved.Size(), 0u);
        EXPECT_TRUE(freed.Found().empty()) << "a freed block still held the secret";
    }
    if (!testsupport::FreedBlockWatch::Available())
        GTEST_SKIP() << "this allocator lets no freed block be searched (the sanitizers' do)";
}

TEST(PlatformSecretMemory, ReadWholeSecretFileAnswersTheContentOrWhyNotAndKeepsNothingOnFailure)
{
    testsupport::TempDir dir("secret-read");
    const std::string binary("a\0b\r\nc", 6);
    dir.Write("data.bin", binary);
    dir.Write("empty.txt", "");
    const std::string big(200000, 'x');
    dir.Write("big.txt", big);
    const struct
    {
        std::string name;
        std::uint64_t limit;
        int error;
        std::string content;
    } cases[] = {
        {"data.bin", Platform::NoSizeLimit, 0, binary},
        {"data.bin", 6, 0, binary},
        {"data.bin", 5, EFBIG, ""},
        {"empty.txt", 0, 0, ""},
        {"big.txt", Platform::NoSizeLimit, 0, big},
        {"missing.txt", Platform::NoSizeLimit, ENOENT, ""},
        {".", Platform::NoSizeLimit, EISDIR, ""},
        {"/dev/zero", Platform::NoSizeLimit, EINVAL, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Platform::SecretMemory content;
        ASSERT_TRUE(content.Append("stale", 5));
        const std::string path = c.name.front() == '/' ? c.name : dir / c.name;
        EXPECT_EQ(Platform::ReadWholeSecretFile(path, content, c.limit), c.error);
        EXPECT_EQ(content.View(), c.content);
        if (c.error != 0)
        {
            EXPECT_TRUE(AllZero(content));
        }
    }

    // A read that fails answers its error, with every byte zeroed: at the start, and after a first part
    // arrived in a file that grows while it is read.
    const std::string secret = RandomWord("read-then-fail-");
    dir.Write("secret.txt", secret + "\n");
    const testsupport::GrowingFile growing(secret + "\n" + std::string(3 * 4096, 'p'));
    for (const auto& [path, passes] : {std::pair{dir / "secret.txt", 0}, std::pair{growing.Path(), 1}})
    {
        SCOPED_TRACE(path);
        Platform::SecretMemory content;
        Platform::FailFileStep(Platform::FileStep::Read, EIO, 1, passes);
        EXPECT_EQ(Platform::ReadWholeSecretFile(path, content), EIO);
        Platform::ClearFileFaults();
        EXPECT_EQ(content.Size(), 0u);
        EXPECT_TRUE(AllZero(content));
    }
}

// A file that says it holds nothing and then gives pages (as the kernel's process files do) makes the
// read grow its buffer while it reads: the blocks it outgrows go back zeroed.
TEST(PlatformSecretMemory, AFileThatGrowsWhileReadLeavesNoCopyInTheBlocksItOutgrew)
{
    const std::string secret = RandomWord("grown-secret-");
    const std::string text = secret + "\n" + std::string(5 * 4096, 'p');
    const testsupport::GrowingFile growing(text);
    Platform::SecretMemory content;
    {
        const testsupport::FreedBlockWatch freed({secret});
        EXPECT_EQ(Platform::ReadWholeSecretFile(growing.Path(), content), 0);
        EXPECT_TRUE(freed.Found().empty()) << "a block the read outgrew still held what it had read";
    }
    EXPECT_EQ(content.View(), "T=" + text + std::string(1, '\0'));
    EXPECT_GT(content.Size(), 2 * 4096u);
    if (!testsupport::FreedBlockWatch::Available())
        GTEST_SKIP() << "this allocator lets no freed block be searched (the sanitizers' do)";
}
} // namespace
