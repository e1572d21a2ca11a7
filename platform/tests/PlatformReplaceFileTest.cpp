// Replacing a file at once: the main paths, and every failing step (injected, and a real full disk on a
// small tmpfs) answers its error and leaves the old file whole with no temporary file behind.

#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "platform/ReplaceFile.h"
#include "testsupport/FailingFileSteps.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The names in the folder, to see that no temporary file is left.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class PlatformReplaceFile : public ::testing::Test
{
protected:
    void TearDown() override { Platform::ClearFileFaults(); }
    testsupport::TempDir dir{"replace"};
};

TEST_F(PlatformReplaceFile, ReplacesTheContentAndKeepsTheRights)
{
    const std::string path = dir.Write("settings.ini", "old content");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string content("new\0content\r\n", 13);
    EXPECT_EQ(Platform::ReplaceFile(path, content), 0);
    EXPECT_EQ(dir.Read("settings.ini"), content);
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"settings.ini"});

    // An empty content gives an empty file, not a missing one.
    EXPECT_EQ(Platform::ReplaceFile(path, ""), 0);
    EXPECT_TRUE(dir.Exists("settings.ini"));
    EXPECT_EQ(dir.Read("settings.ini"), "");
}

TEST_F(PlatformReplaceFile, ANewFileGetsTheRightsTheUmaskAllows)
{
    const mode_t old = ::umask(027);
    const int result = Platform::ReplaceFile(dir / "new.ini", "k=v");
    ::umask(old);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dir.Read("new.ini"), "k=v");
    EXPECT_EQ(ModeOf(dir / "new.ini"), 0640u);
}

TEST_F(PlatformReplaceFile, ALinkKeepsPointingAtTheReplacedFile)
{
    const std::string real = dir.Write("real/settings.ini", "old");
    const std::string link = dir / "link.ini";
    fs::create_symlink(real, link);
    EXPECT_EQ(Platform::ReplaceFile(link, "new"), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(dir.Read("real/settings.ini"), "new");
    EXPECT_EQ(Names(dir / "real"), std::vector<std::string>{"settings.ini"});
}

TEST_F(PlatformReplaceFile, RefusedTargetsAnswerTheirError)
{
    fs::create_directory(dir / "folder");
    const struct
    {
        std::string path;
        int error;
    } cases[] = {
        {dir / "folder", EISDIR},
        {dir / "missing/settings.ini", ENOENT},
        {"", ENOENT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::ReplaceFile(c.path, "x"), c.error) << c.path;
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"folder"});
}

TEST_F(PlatformReplaceFile, AFailingStepAnswersItsErrorAndKeepsTheOldFile)
{
    const std::string path = dir.Write("settings.ini", "old content");
    for (const auto& c : testsupport::FailingFileSteps)
    {
        Platform::FailFileStep(c.step, c.error);
        EXPECT_EQ(Platform::ReplaceFile(path, std::string(100000, 'n')), c.error) << c.name;
        EXPECT_EQ(dir.Read("settings.ini"), "old content") << c.name;
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"settings.ini"}) << c.name;
    }
    // Each armed fault was used once; the next replacement goes through.
    EXPECT_EQ(Platform::ReplaceFile(path, "new"), 0);
    EXPECT_EQ(dir.Read("settings.ini"), "new");
}

TEST_F(PlatformReplaceFile, AWrittenTemporaryIsCommittedOrDiscarded)
{
    const std::string path = dir.Write("doc.xml", "old");
    {
        Platform::TemporaryFile file;
        ASSERT_EQ(file.Create(path), 0);
        EXPECT_EQ(file.Target(), path);
        EXPECT_EQ(file.Write("half"), 0);
        EXPECT_EQ(Names(dir.Path()).size(), 2u);
    } // dropped without a commit
    EXPECT_EQ(dir.Read("doc.xml"), "old");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"doc.xml"});

    Platform::TemporaryFile file;
    ASSERT_EQ(file.Create(path), 0);
    EXPECT_EQ(file.Write("new"), 0);
    EXPECT_EQ(file.Commit(), 0);
    EXPECT_EQ(dir.Read("doc.xml"), "new");
    EXPECT_EQ(file.Commit(), EBADF);
    EXPECT_EQ(file.Write("more"), EBADF);

    // A caller that writes through its own descriptor commits by name.
    std::string temporary;
    int fd = -1;
    {
        Platform::TemporaryFile other;
        ASSERT_EQ(other.Create(path), 0);
        fd = other.Release(temporary);
    } // the released file stays
    ASSERT_EQ(::write(fd, "byname", 6), 6);
    ASSERT_EQ(::close(fd), 0);
    EXPECT_EQ(Names(dir.Path()).size(), 2u);
    Platform::FailFileStep(Platform::FileStep::Rename, EROFS);
    EXPECT_EQ(Platform::CommitReplacement(temporary, path), EROFS);
    EXPECT_EQ(dir.Read("doc.xml"), "new");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"doc.xml"});

    Platform::TemporaryFile again;
    ASSERT_EQ(again.Create(path), 0);
    fd = again.Release(temporary);
    ASSERT_EQ(::write(fd, "byname", 6), 6);
    ASSERT_EQ(::close(fd), 0);
    EXPECT_EQ(Platform::CommitReplacement(temporary, path), 0);
    EXPECT_EQ(dir.Read("doc.xml"), "byname");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"doc.xml"});
}

// The write runs in a child with a mount namespace of its own, so the small tmpfs vanishes with it.
// Exit codes of the child: 0 passed, 77 no tmpfs could be mounted here, others name the failed check.
// Writes a file of /proc/self in place (they cannot be replaced).
bool WriteInPlace(const char* path, const std::string& text)
{
    FILE* file = std::fopen(path, "w");
    if (file == nullptr)
        return false;
    const bool written = std::fputs(text.c_str(), file) >= 0;
    return std::fclose(file) == 0 && written;
}

// Without privileges the child becomes root of a user namespace of its own, mapped to its own user, so
// that it may mount and still owns what it creates.
bool EnterOwnNamespaces()
{
    if (::getuid() == 0)
        return ::unshare(CLONE_NEWNS) == 0;
    const std::string uid = std::to_string(::getuid());
    const std::string gid = std::to_string(::getgid());
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && WriteInPlace("/proc/self/setgroups", "deny") &&
           WriteInPlace("/proc/self/uid_map", "0 " + uid + " 1") &&
           WriteInPlace("/proc/self/gid_map", "0 " + gid + " 1");
}

int ReplaceOnAFullDisk(const std::string& folder)
{
    if (!EnterOwnNamespaces() || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        return 77;
    const std::string path = folder + "/settings.ini";
    if (Platform::ReplaceFile(path, "old content") != 0)
        return 1;
    if (Platform::ReplaceFile(path, std::string(1 << 20, 'n')) != ENOSPC)
        return 2;
    std::string content;
    if (Platform::ReadWholeFile(path, content) != 0 || content != "old content")
        return 3;
    if (Names(folder) != std::vector<std::string>{"settings.ini"})
        return 4;
    return 0;
}

TEST_F(PlatformReplaceFile, AFullDiskAnswersNoSpaceAndKeepsTheOldFile)
{
    fs::create_directory(dir / "small");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(ReplaceOnAFullDisk(dir / "small"));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "check " << WEXITSTATUS(status) << " failed";
}

} // namespace
