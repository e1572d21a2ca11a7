// Opening by creation rule, reads and writes through one handle, and read-only mappings.

#include "platform/FileFaults.h"
#include "platform/FileHandle.h"
#include "platform/MappedFile.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
namespace fs = std::filesystem;
using Platform::FileAccess;
using Platform::FileCreation;

// Every row uses the same name, cleared first and filled with "old" only if the row asks for it,
// so no row depends on the one before.
TEST(PlatformFileHandle, CreationRulesDecideWhatOpens)
{
    testsupport::TempDir dir("handle");
    const struct
    {
        const char* name;
        FileCreation creation;
        bool exists;
        // What Open must answer; 0 also means that the handle must be open afterwards.
        int error;
        std::string after; // content after the open; "-" for no file
    } cases[] = {
        {"MustBeNew on a new name", FileCreation::MustBeNew, false, 0, ""},
        {"MustBeNew on a file", FileCreation::MustBeNew, true, EEXIST, "old"},
        {"CreateOrTruncate on a file", FileCreation::CreateOrTruncate, true, 0, ""},
        {"CreateOrTruncate on a new name", FileCreation::CreateOrTruncate, false, 0, ""},
        {"MustExist on a file", FileCreation::MustExist, true, 0, "old"},
        {"MustExist on a new name", FileCreation::MustExist, false, ENOENT, "-"},
        {"CreateOrOpen on a file", FileCreation::CreateOrOpen, true, 0, "old"},
        {"CreateOrOpen on a new name", FileCreation::CreateOrOpen, false, 0, ""},
        {"TruncateExisting on a file", FileCreation::TruncateExisting, true, 0, ""},
        {"TruncateExisting on a new name", FileCreation::TruncateExisting, false, ENOENT, "-"},
    };
    for (const auto& c : cases)
    {
        const std::string path = dir / "f.bin";
        fs::remove(path);
        if (c.exists)
            dir.Write("f.bin", "old");
        Platform::FileHandle file;
        EXPECT_EQ(file.Open(path, FileAccess::ReadWrite, c.creation), c.error) << c.name;
        EXPECT_EQ(file.IsOpen(), c.error == 0) << c.name;
        // This also runs after an open that failed, so Close has to accept a handle that holds
        // nothing.
        file.Close();
        // Content and absence are told apart: "" is a file that was created or emptied, "-" means
        // that a refused open left no file behind.
        EXPECT_EQ(fs::exists(path) ? dir.Read("f.bin") : "-", c.after) << c.name;
    }
    Platform::FileHandle folder;
    // The system itself lets a folder be opened for reading, so the refusal has to come from Open.
    EXPECT_EQ(folder.Open(dir.Path(), FileAccess::Read, FileCreation::MustExist), EISDIR);
    EXPECT_FALSE(folder.IsOpen());
}

TEST(PlatformFileHandle, ReadsWritesPositionsAndTruncates)
{
    testsupport::TempDir dir("handle");
    Platform::FileHandle file;
    ASSERT_EQ(file.Open(dir / "f.bin", FileAccess::ReadWrite, FileCreation::MustBeNew), 0);
    // Starts at -1 so that the 0 expected below shows that Write clears the error on success.
    int error = -1;
    EXPECT_EQ(file.Write("0123456789", 10, &error), 10u);
    EXPECT_EQ(error, 0);
    std::int64_t position = -1;
    // Ten bytes are in the file, so four back from the end is position 6 and the read below gets
    // "6789".
    EXPECT_EQ(file.Seek(-4, Platform::SeekFrom::End, &position), 0);
    EXPECT_EQ(position, 6);
    // The zeros behind the four bytes read end the string for the comparison.
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer, &error), 4u); // stops at the end of the file
    EXPECT_EQ(error, 0);
    EXPECT_STREQ(buffer, "6789");
    EXPECT_EQ(file.Truncate(3), 0);
    Platform::FileStatus status;
    EXPECT_EQ(file.Status(status), 0);
    EXPECT_EQ(status.size, 3u);
    EXPECT_EQ(status.type, Platform::FileType::Regular);
    EXPECT_EQ(file.Sync(), 0);
    EXPECT_EQ(file.Seek(-1, Platform::SeekFrom::Begin), EINVAL);

    // The armed step makes the write fail before anything reaches the file; the content read after
    // the close shows no "x".
    Platform::FailFileStep(Platform::FileStep::Write, ENOSPC);
    EXPECT_EQ(file.Write("x", 1, &error), 0u);
    EXPECT_EQ(error, ENOSPC);
    Platform::ClearFileFaults();
    Platform::FailFileStep(Platform::FileStep::Status, EIO);
    EXPECT_EQ(file.Status(status), EIO);
    Platform::ClearFileFaults();
    EXPECT_EQ(file.Status(status), 0);

    EXPECT_EQ(file.CloseChecked(), 0);
    // The first close gave up the descriptor, so a second close, like the read after it, finds
    // none and answers EBADF.
    EXPECT_EQ(file.CloseChecked(), EBADF);
    EXPECT_EQ(file.Read(buffer, 1, &error), 0u);
    EXPECT_EQ(error, EBADF);
    EXPECT_EQ(dir.Read("f.bin"), "012");

    // A failed close answers its error and still lets the descriptor go.
    ASSERT_EQ(file.Open(dir / "f.bin", FileAccess::Read, FileCreation::MustExist), 0);
    // Taken before the close, since the handle no longer holds it afterwards.
    const int fd = file.Descriptor();
    Platform::FailFileStep(Platform::FileStep::Close, EIO);
    EXPECT_EQ(file.CloseChecked(), EIO);
    Platform::ClearFileFaults();
    EXPECT_FALSE(file.IsOpen());
    // Asks the kernel instead of the handle: F_GETFD fails only if the number is no longer open,
    // so nothing may open another file between the close and this line.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

// Appending handles write at the end whatever another handle wrote meanwhile; locks are shared
// between handles of the file; a handle tells whether its path still names its file.
TEST(PlatformFileHandle, AppendingLockingAndTheFileAtThePath)
{
    testsupport::TempDir dir("append");
    const std::string path = dir / "a.log";
    Platform::FileHandle first;
    Platform::FileHandle second;
    ASSERT_EQ(first.Open(path, FileAccess::Append, FileCreation::CreateOrOpen), 0);
    ASSERT_EQ(second.Open(path, FileAccess::Append, FileCreation::CreateOrOpen), 0);
    // The descriptor must not pass to a program started by exec, which would keep the file and its
    // locks open.
    EXPECT_NE(::fcntl(first.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
    for (const char* text : {"one\n", "two\n", "three\n"})
    {
        int error = 0;
        // The second letter picks the writer, so the handles alternate: first, second, first. With
        // plain positions "two" would overwrite "one" at offset 0 and the file would end as "two",
        // "three".
        Platform::FileHandle& writer = text[1] == 'w' ? second : first;
        EXPECT_EQ(writer.Write(text, std::strlen(text), &error), std::strlen(text));
        EXPECT_EQ(error, 0);
    }
    EXPECT_EQ(dir.Read("a.log"), "one\ntwo\nthree\n");

    EXPECT_EQ(first.LockShared(), 0);
    EXPECT_EQ(second.LockShared(), 0);
    Platform::FileHandle rotation;
    ASSERT_EQ(rotation.Open(path, FileAccess::Read, FileCreation::MustExist), 0);
    // The locks belong to the open handles, not to the process, so a third handle in the same
    // thread is refused, and at once instead of waiting.
    EXPECT_EQ(rotation.TryLockExclusive(), EWOULDBLOCK);
    // Closing releases the shared locks; both handles must go before the exclusive lock can be
    // had.
    first.Close();
    second.Close();
    EXPECT_EQ(rotation.TryLockExclusive(), 0);
    EXPECT_EQ(Platform::FileHandle().TryLockExclusive(), EBADF);

    EXPECT_TRUE(rotation.IsAt(path));
    // The rename leaves the handle on the same file. The old path then names nothing, which IsAt
    // answers with false, and the new name matches.
    fs::rename(path, path + ".1");
    EXPECT_FALSE(rotation.IsAt(path));
    EXPECT_TRUE(rotation.IsAt(path + ".1"));
}

TEST(PlatformMappedFile, MapsOnlyANonEmptyRegularFile)
{
    testsupport::TempDir dir("mapped");
    dir.Write("doc.xml", "<a/>");
    dir.Write("empty.xml", "");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // A mapping cannot have length zero, so an empty file gets its own answer, ENODATA, apart from
    // EINVAL for what is not a regular file. A folder is EINVAL here, though FileHandle answers
    // EISDIR.
    const struct
    {
        std::string path;
        int error;
    } cases[] = {
        {dir / "doc.xml", 0},          {dir / "empty.xml", ENODATA},
        {dir / "missing.xml", ENOENT}, {dir / "pipe", EINVAL}, // and the open does not wait for a writer
        {dir.Path(), EINVAL},
    };
    for (const auto& c : cases)
    {
        Platform::MappedFile file;
        EXPECT_EQ(file.Map(c.path), c.error) << c.path;
        // Data is null exactly when Map failed, so callers can test either.
        EXPECT_EQ(file.Data() != nullptr, c.error == 0) << c.path;
        if (c.error == 0)
        {
            ASSERT_EQ(file.Size(), 4u);
            EXPECT_EQ(std::memcmp(file.Data(), "<a/>", 4), 0);
        }
    }
}

} // namespace
