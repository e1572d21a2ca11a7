// Files that held secrets: the old bytes overwritten in place, a replacement that overwrites the old
// file only once the new content has its name, and an overwrite that fails told apart from a replacement
// that fails.

#include "platform/FileFaults.h"
#include "platform/WipeFile.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace
{
class PlatformWipeFile : public ::testing::Test
{
protected:
    void TearDown() override { Platform::ClearFileFaults(); }

    // A file with a second name, through which its bytes stay readable after the first name is
    // replaced, as the blocks the file system frees would be.
    std::string WithSecondName(const std::string& name, const std::string& content)
    {
        const std::string path = dir.Write(name, content);
        EXPECT_EQ(::link(path.c_str(), (path + ".second").c_str()), 0);
        return path;
    }
    std::string Second(const std::string& path) const { return testsupport::ReadFile(path + ".second"); }

    testsupport::TempDir dir{"wipe"};
};

TEST_F(PlatformWipeFile, OverwriteFileFillsEveryByteInPlace)
{
    // Larger than one block of the overwrite, and not a multiple of it.
    const std::string content(10000, 's');
    const std::string path = WithSecondName("secret.bin", content);
    EXPECT_EQ(Platform::OverwriteFile(path, 0xBE), 0);
    EXPECT_EQ(dir.Read("secret.bin"), std::string(content.size(), '\xBE'));
    EXPECT_EQ(Second(path), std::string(content.size(), '\xBE'));
    EXPECT_EQ(Platform::OverwriteFile(dir / "missing.bin", 0xBE), ENOENT);
}

TEST_F(PlatformWipeFile, TheOldFileIsOverwrittenOnceTheNewContentHasItsName)
{
    const std::string path = WithSecondName("keys.txk", "old secret");
    int wipeError = -1;
    EXPECT_EQ(Platform::ReplaceFileWiping(path, "new", 3, 0xBE, true, wipeError), 0);
    EXPECT_EQ(wipeError, 0);
    EXPECT_EQ(dir.Read("keys.txk"), "new");
    EXPECT_EQ(Second(path), std::string(10, '\xBE'));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    // A new file has no old bytes.
    wipeError = -1;
    EXPECT_EQ(Platform::ReplaceFileWiping(dir / "new.txk", "first", 5, 0xBE, false, wipeError), 0);
    EXPECT_EQ(wipeError, 0);
    EXPECT_EQ(dir.Read("new.txk"), "first");
}

// A replacement that fails keeps the old file, bytes and all: it is overwritten only after the rename.
TEST_F(PlatformWipeFile, AFailedReplacementLeavesTheOldBytesAlone)
{
    for (const Platform::FileStep step : {Platform::FileStep::CreateTemporary, Platform::FileStep::Write,
                                          Platform::FileStep::Sync, Platform::FileStep::Rename})
    {
        SCOPED_TRACE(static_cast<int>(step));
        const std::string path = WithSecondName("keys.txk", "old secret");
        Platform::FailFileStep(step, ENOSPC);
        int wipeError = -1;
        EXPECT_EQ(Platform::ReplaceFileWiping(path, "new", 3, 0xBE, false, wipeError), ENOSPC);
        Platform::ClearFileFaults();
        EXPECT_EQ(wipeError, 0);
        EXPECT_EQ(dir.Read("keys.txk"), "old secret");
        EXPECT_EQ(Second(path), "old secret");
        ASSERT_EQ(::unlink((path + ".second").c_str()), 0);
    }
}

// An old file that cannot be opened for writing, or whose overwrite fails, leaves the replacement made;
// the caller learns why the old bytes stayed.
TEST_F(PlatformWipeFile, AFailedOverwriteIsToldApartFromTheReplacement)
{
    const struct
    {
        Platform::FileStep step;
        int after; // the runs of the step that pass first: the temporary file's one write
        int error;
    } cases[] = {
        {Platform::FileStep::OpenForWriting, 0, EACCES},
        {Platform::FileStep::Write, 1, EIO},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.step));
        const std::string path = WithSecondName("keys.txk", "old secret");
        Platform::FailFileStep(c.step, c.error, 1, c.after);
        int wipeError = 0;
        EXPECT_EQ(Platform::ReplaceFileWiping(path, "new", 3, 0xBE, false, wipeError), 0);
        Platform::ClearFileFaults();
        EXPECT_EQ(wipeError, c.error);
        EXPECT_EQ(dir.Read("keys.txk"), "new");
        EXPECT_EQ(Second(path), "old secret");
        ASSERT_EQ(::unlink((path + ".second").c_str()), 0);
    }
}
} // namespace
