// File times and rights: the creation time of a new file, touching, and rights taken from the folder.

#include "platform/FileAttributes.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace
{

TEST(PlatformFileAttributes, TimesAndRightsOfAFile)
{
    const testsupport::TempDir dir("attributes");
    const std::string file = dir.Write("a.log", "x");
    std::int64_t created = 0;
    const int code = Platform::FileCreationTime(file, created);
    if (code == 0)
        EXPECT_LE(std::abs(created - static_cast<std::int64_t>(std::time(nullptr))), 60);
    else
        EXPECT_EQ(code, ENODATA); // a file system that keeps no creation time
    EXPECT_EQ(Platform::FileCreationTime(dir / "missing", created), ENOENT);

    struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    EXPECT_EQ(Platform::TouchFile(file), 0);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_GT(st.st_mtime, 1000);

    ASSERT_EQ(::chmod(dir.Path().c_str(), 0757), 0); // others may write into the folder
    ASSERT_EQ(::chmod(file.c_str(), 0777), 0);
    EXPECT_EQ(Platform::TakeFolderRights(file), 0);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u); // never executable, never writable by others
    ::chmod(dir.Path().c_str(), 0700);
}

} // namespace
