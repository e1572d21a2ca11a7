// A log's file: appended to behind other writers, and failed through steps of the file-fault hook that
// no other file's steps share.

#include "platform/FileFaults.h"
#include "platform/FileHandle.h"
#include "platform/LogFile.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace
{
TEST(PlatformLogFile, AppendsBehindOtherWritersAndMakesAMissingFile)
{
    testsupport::TempDir dir("log-file");
    const std::string path = dir / "logs.log";
    Platform::LogFile log;
    EXPECT_EQ(log.Append("x", 1), EBADF);
    ASSERT_EQ(log.Open(path), 0);
    ASSERT_EQ(log.Append("one\n", 4), 0);
    dir.Write("logs.log", "replaced by another writer\n"); // the same file, emptied and written anew
    ASSERT_EQ(log.Append("two\n", 4), 0);
    ASSERT_EQ(log.Append("", 0), 0);
    EXPECT_EQ(dir.Read("logs.log"), "replaced by another writer\ntwo\n");
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.Open(dir.Path()), EISDIR);
}

TEST(PlatformLogFile, ItsStepsFailApartFromThoseOfOtherFiles)
{
    testsupport::TempDir dir("log-file");
    Platform::LogFile log;
    ASSERT_EQ(log.Open(dir / "a.log"), 0);
    Platform::FileHandle other;
    ASSERT_EQ(other.Open(dir / "data", Platform::FileAccess::Write, Platform::FileCreation::CreateOrTruncate),
              0);

    // A failed write of other files leaves the log's writes alone, and the reverse.
    Platform::FailFileStep(Platform::FileStep::Write, ENOSPC);
    EXPECT_EQ(log.Append("kept\n", 5), 0);
    int error = 0;
    EXPECT_EQ(other.Write("x", 1, &error), 0u);
    EXPECT_EQ(error, ENOSPC);
    Platform::FailFileStep(Platform::FileStep::LogWrite, EIO);
    EXPECT_EQ(other.Write("y", 1, &error), 1u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(log.Append("lost\n", 5), EIO);

    Platform::FailFileStep(Platform::FileStep::OpenForWriting, EACCES);
    EXPECT_EQ(log.Open(dir / "a.log"), 0);
    Platform::FailFileStep(Platform::FileStep::LogOpen, EMFILE);
    EXPECT_EQ(log.Open(dir / "a.log"), EMFILE);
    EXPECT_FALSE(log.IsOpen());
    Platform::ClearFileFaults();
    EXPECT_EQ(dir.Read("a.log"), "kept\n");
}
} // namespace
