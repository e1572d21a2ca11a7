// A log's file: appended to behind other writers, and failed through steps of the file-fault hook that
// no other file's steps share.

#include "platform/FileFaults.h"
#include "platform/FileHandle.h"
#include "platform/LogFile.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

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

// A process started with standard streams closed (a daemon's state): the files it opens next, a log's
// and any other, never take their numbers, so that what goes to standard error never lands in a log.
[[noreturn]] void OpenWithStreamsClosed(const std::string& folder, const std::vector<int>& closed)
{
    for (const int stream : closed)
        ::close(stream);
    Platform::LogFile log;
    Platform::FileHandle file;
    if (log.Open(folder + "/errors.log") != 0 || file.Open(folder + "/data", Platform::FileAccess::ReadWrite,
                                                           Platform::FileCreation::CreateOrOpen) != 0)
        std::_Exit(2);
    for (const int stream : closed)
        if (::fcntl(stream, F_GETFD) != -1)
            std::_Exit(3);
    if (file.Descriptor() <= STDERR_FILENO || (::fcntl(file.Descriptor(), F_GETFD) & FD_CLOEXEC) == 0)
        std::_Exit(4);
    static_cast<void>(::write(STDERR_FILENO, "raw\n", 4));
    if (log.Append("line\n", 5) != 0)
        std::_Exit(5);
    std::_Exit(0);
}

TEST(PlatformLogFileDeathTest, FilesOpenedWithStandardStreamsClosedStayOffTheirNumbers)
{
    const struct
    {
        const char* what;
        std::vector<int> closed;
    } cases[] = {
        {"standard error closed", {STDERR_FILENO}},
        {"all three closed", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir("log-streams");
        EXPECT_EXIT(OpenWithStreamsClosed(dir.Path(), c.closed), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(dir.Read("errors.log"), "line\n");
    }
}
} // namespace
