// Files that held secrets: the old bytes overwritten in place, a replacement that overwrites the old
// file only once the new content has its name and no other name leads to it, and an overwrite that
// fails told apart from a replacement that fails.

#include "platform/FileFaults.h"
#include "platform/FileHandle.h"
#include "platform/WipeFile.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace
{
using Platform::ReplacementRights;

class PlatformWipeFile : public ::testing::Test
{
protected:
    void TearDown() override { Platform::ClearFileFaults(); }

    // The file's bytes as a descriptor opened before the replacement reads them afterwards: the bytes
    // the file system frees once the last descriptor goes.
    class Held
    {
    public:
        explicit Held(const std::string& path)
        {
            EXPECT_EQ(file_.Open(path, Platform::FileAccess::Read, Platform::FileCreation::MustExist), 0);
        }
        std::string Bytes()
        {
            std::string out(4096, '\0');
            EXPECT_EQ(file_.Seek(0, Platform::SeekFrom::Begin), 0);
            out.resize(file_.Read(out.data(), out.size()));
            return out;
        }

    private:
        Platform::FileHandle file_;
    };

    static unsigned Rights(const std::string& path)
    {
        struct stat st
        {
        };
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_mode & 0777;
    }

    testsupport::TempDir dir{"wipe"};
};

TEST_F(PlatformWipeFile, OverwriteFileFillsEveryByteInPlace)
{
    // Larger than one block of the overwrite, and not a multiple of it.
    const std::string content(10000, 's');
    const std::string path = dir.Write("secret.bin", content);
    EXPECT_EQ(Platform::OverwriteFile(path, 0xBE), 0);
    EXPECT_EQ(dir.Read("secret.bin"), std::string(content.size(), '\xBE'));
    EXPECT_EQ(Platform::OverwriteFile(dir / "missing.bin", 0xBE), ENOENT);
}

TEST_F(PlatformWipeFile, TheOldFileIsOverwrittenOnceTheNewContentHasItsName)
{
    const std::string path = dir.Write("keys.txk", "old secret");
    Held old(path);
    Platform::OldFileOutcome outcome{-1, 7};
    EXPECT_EQ(Platform::ReplaceFileWiping(path, "new", 3, 0xBE, ReplacementRights::OwnerOnly, outcome), 0);
    EXPECT_EQ(outcome.wipeError, 0);
    EXPECT_EQ(outcome.otherNames, 0u);
    EXPECT_EQ(dir.Read("keys.txk"), "new");
    EXPECT_EQ(old.Bytes(), std::string(10, '\xBE'));
    EXPECT_EQ(Rights(path) & 077, 0u);

    // A new file has no old bytes.
    outcome = {-1, 7};
    EXPECT_EQ(
        Platform::ReplaceFileWiping(dir / "new.txk", "first", 5, 0xBE, ReplacementRights::AsBefore, outcome),
        0);
    EXPECT_EQ(outcome.wipeError, 0);
    EXPECT_EQ(outcome.otherNames, 0u);
    EXPECT_EQ(dir.Read("new.txk"), "first");
}

// A file with other names (a hard-linked backup) is still what those names hold: the replacement takes
// one name, and the old bytes stay whole under the others.
TEST_F(PlatformWipeFile, AnOldFileWithOtherNamesIsLeftToThem)
{
    const std::string path = dir.Write("keys.txk", "old secret");
    ASSERT_EQ(::link(path.c_str(), (dir / "backup.txk").c_str()), 0);
    ASSERT_EQ(::link(path.c_str(), (dir / "copy.txk").c_str()), 0);
    Platform::OldFileOutcome outcome;
    EXPECT_EQ(Platform::ReplaceFileWiping(path, "new", 3, 0xBE, ReplacementRights::OwnerOnly, outcome), 0);
    EXPECT_EQ(outcome.wipeError, 0);
    EXPECT_EQ(outcome.otherNames, 2u);
    EXPECT_EQ(dir.Read("keys.txk"), "new");
    EXPECT_EQ(dir.Read("backup.txk"), "old secret");
    EXPECT_EQ(dir.Read("copy.txk"), "old secret");

    // Once the backup is the file's last name, replacing it through that name overwrites the old bytes.
    ASSERT_EQ(::unlink((dir / "copy.txk").c_str()), 0);
    Held old(dir / "backup.txk");
    EXPECT_EQ(Platform::ReplaceFileWiping(dir / "backup.txk", "newer", 5, 0xBE, ReplacementRights::AsBefore,
                                          outcome),
              0);
    EXPECT_EQ(outcome.otherNames, 0u);
    EXPECT_EQ(old.Bytes(), std::string(10, '\xBE'));
}

// A replacement nobody else may write: the old file's rights less the group's and others' write rights,
// and a new file's likewise whatever the umask lets through.
TEST_F(PlatformWipeFile, TheReplacementKeepsOthersFromWritingWhenAsked)
{
    const std::string path = dir.Write("pub.txk", "old");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    Platform::OldFileOutcome outcome;
    EXPECT_EQ(Platform::ReplaceFileWiping(path, "new", 3, 0xBE, ReplacementRights::NoneMayWriteIt, outcome),
              0);
    EXPECT_EQ(Rights(path), 0644u);

    const mode_t umask = ::umask(002);
    EXPECT_EQ(Platform::ReplaceFileWiping(dir / "fresh.txk", "new", 3, 0xBE,
                                          ReplacementRights::NoneMayWriteIt, outcome),
              0);
    ::umask(umask);
    EXPECT_EQ(Rights(dir / "fresh.txk"), 0644u);
}

// A replacement that fails keeps the old file, bytes and all: it is overwritten only after the rename.
TEST_F(PlatformWipeFile, AFailedReplacementLeavesTheOldBytesAlone)
{
    for (const Platform::FileStep step : {Platform::FileStep::CreateTemporary, Platform::FileStep::Write,
                                          Platform::FileStep::Sync, Platform::FileStep::Rename})
    {
        SCOPED_TRACE(static_cast<int>(step));
        const std::string path = dir.Write("keys.txk", "old secret");
        Held old(path);
        Platform::FailFileStep(step, ENOSPC);
        Platform::OldFileOutcome outcome{-1, 7};
        EXPECT_EQ(Platform::ReplaceFileWiping(path, "new", 3, 0xBE, ReplacementRights::AsBefore, outcome),
                  ENOSPC);
        Platform::ClearFileFaults();
        EXPECT_EQ(outcome.wipeError, 0);
        EXPECT_EQ(outcome.otherNames, 0u);
        EXPECT_EQ(dir.Read("keys.txk"), "old secret");
        EXPECT_EQ(old.Bytes(), "old secret");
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
        const std::string path = dir.Write("keys.txk", "old secret");
        Held old(path);
        Platform::FailFileStep(c.step, c.error, 1, c.after);
        Platform::OldFileOutcome outcome;
        EXPECT_EQ(Platform::ReplaceFileWiping(path, "new", 3, 0xBE, ReplacementRights::AsBefore, outcome), 0);
        Platform::ClearFileFaults();
        EXPECT_EQ(outcome.wipeError, c.error);
        EXPECT_EQ(dir.Read("keys.txk"), "new");
        EXPECT_EQ(old.Bytes(), "old secret");
    }
}
} // namespace
