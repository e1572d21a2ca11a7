// Whole-file reads, sizes, moves and the program's own file.

#include "platform/FileFaults.h"
#include "platform/FileHandle.h"
#include "platform/Files.h"
#include "platform/Program.h"
#include "platform/ThreadName.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

namespace
{
namespace fs = std::filesystem;

// The limit is inclusive: six bytes pass a limit of 6 and fail with EFBIG at 5. A limit of 0 is a
// real limit that only an empty file meets, not a way to say "no limit".
TEST(PlatformFiles, ReadWholeFileAnswersTheContentOrWhyNot)
{
    testsupport::TempDir dir("files");
    // The length is given because the text holds a zero byte; without it the string would end
    // after "a".
    const std::string binary("a\0b\r\nc", 6);
    dir.Write("data.bin", binary);
    dir.Write("empty.txt", "");
    dir.Write("big.txt", std::string(200000, 'x'));
    fs::create_directory(dir / "folder");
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
        {"big.txt", Platform::NoSizeLimit, 0, std::string(200000, 'x')},
        {"missing.txt", Platform::NoSizeLimit, ENOENT, ""},
        {"folder", Platform::NoSizeLimit, EISDIR, ""},
        {"/dev/zero", Platform::NoSizeLimit, EINVAL, ""},
    };
    for (const auto& c : cases)
    {
        // Old text in the output must not survive: a success replaces it and a failure leaves it
        // empty.
        std::string content = "stale";
        // A name with a leading slash is taken as it stands. Reading /dev/zero would never reach
        // an end, so it has to be refused for its type.
        const std::string path = c.name.front() == '/' ? c.name : dir / c.name;
        EXPECT_EQ(Platform::ReadWholeFile(path, content, c.limit), c.error) << c.name;
        EXPECT_EQ(content, c.content) << c.name;
    }
    // A failing read answers its error and no content.
    std::string content;
    Platform::FailFileStep(Platform::FileStep::Read, EIO);
    EXPECT_EQ(Platform::ReadWholeFile(dir / "big.txt", content), EIO);
    EXPECT_EQ(content, "");
    Platform::ClearFileFaults();
}

TEST(PlatformFiles, SizesExistenceAndMoves)
{
    testsupport::TempDir dir("files");
    dir.Write("a.log", "12345");
    std::uint64_t size = 0;
    EXPECT_EQ(Platform::FileSize(dir / "a.log", size), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(Platform::FileSize(dir / "none", size), ENOENT);
    EXPECT_TRUE(Platform::FileExists(dir / "a.log"));
    // Both questions look at the type as well as the name: a folder is not a file, nor a file a
    // folder.
    EXPECT_FALSE(Platform::FileExists(dir.Path()));
    EXPECT_TRUE(Platform::FolderExists(dir.Path()));
    EXPECT_FALSE(Platform::FolderExists(dir / "a.log"));

    dir.Write("b.log", "old");
    // The target already exists with other content; the move replaces it instead of failing.
    EXPECT_EQ(Platform::MoveFile(dir / "a.log", dir / "b.log"), 0);
    EXPECT_EQ(dir.Read("b.log"), "12345");
    EXPECT_FALSE(dir.Exists("a.log"));
    EXPECT_EQ(Platform::MoveFile(dir / "a.log", dir / "c.log"), ENOENT);
    EXPECT_EQ(Platform::RemoveFile(dir / "b.log"), 0);
    // Removing what is already gone is reported, so a caller that does not mind must accept ENOENT
    // itself.
    EXPECT_EQ(Platform::RemoveFile(dir / "b.log"), ENOENT);
    EXPECT_EQ(Platform::SyncFolder(dir.Path()), 0);
    EXPECT_EQ(Platform::SyncFolder(dir / "none"), ENOENT);
}

// A file keeps its identity through writes, truncation and growth; a file moved in under its name, a
// copy or another name of the same system are told apart by it, by path and by open handle alike.
TEST(PlatformFiles, TheIdentityTellsWhichFileAPathNames)
{
    testsupport::TempDir dir("files");
    dir.Write("data.ny", "0123456789");
    dir.Write("other.ny", "0123456789");
    // This handle stays open to the end and keeps the first file alive after its name is taken
    // over, so its inode number cannot be given to a new file meanwhile.
    Platform::FileHandle open;
    ASSERT_EQ(open.Open(dir / "data.ny", Platform::FileAccess::ReadWrite, Platform::FileCreation::MustExist),
              0);
    Platform::FileStatus held;
    ASSERT_EQ(open.Status(held), 0);
    EXPECT_NE(held.inode, 0u);
    // Looks the name up afresh on each call. The check inside is an EXPECT because an ASSERT
    // returns without a value, which a lambda returning a status cannot do.
    const auto byPath = [&](const std::string& name)
    {
        Platform::FileStatus status;
        EXPECT_EQ(Platform::StatusOf(dir / name, status), 0) << name;
        return status;
    };
    EXPECT_TRUE(Platform::SameFile(byPath("data.ny"), held));
    EXPECT_FALSE(Platform::SameFile(byPath("other.ny"), held)) << "a file of the same contents";
    EXPECT_EQ(byPath("data.ny").size, 10u);

    // Written in place, truncated, grown: the same file, its size as it is now.
    ASSERT_EQ(open.Write("abc", 3), 3u);
    // The write went over the first three of ten bytes without changing the size; the cut then
    // leaves four, "abc3".
    ASSERT_EQ(open.Truncate(4), 0);
    EXPECT_TRUE(Platform::SameFile(byPath("data.ny"), held));
    EXPECT_EQ(byPath("data.ny").size, 4u);
    // Truncate also lengthens: the file goes from 4 to 70000 bytes.
    ASSERT_EQ(open.Truncate(70000), 0);
    Platform::FileStatus grown;
    ASSERT_EQ(open.Status(grown), 0);
    EXPECT_TRUE(Platform::SameFile(grown, held));
    EXPECT_EQ(grown.size, 70000u);

    // A hard link is another name of the same file; a file moved over the name is another file, while
    // the open handle still reads the old one.
    fs::create_hard_link(dir / "data.ny", dir / "link.ny");
    EXPECT_TRUE(Platform::SameFile(byPath("link.ny"), held));
    // As long as the grown file, so the size cannot tell the two apart and only the identity can.
    dir.Write("new.ny", std::string(70000, 'n'));
    ASSERT_EQ(Platform::MoveFile(dir / "new.ny", dir / "data.ny"), 0);
    const Platform::FileStatus replaced = byPath("data.ny");
    EXPECT_FALSE(Platform::SameFile(replaced, held));
    EXPECT_EQ(replaced.size, 70000u);
    Platform::FileStatus still;
    // The handle is asked, not the path: it still answers for the file it opened, now reachable by
    // name only as link.ny.
    ASSERT_EQ(open.Status(still), 0);
    EXPECT_TRUE(Platform::SameFile(still, held));
    // With the same device on both sides, the difference found above must come from the inode.
    EXPECT_EQ(replaced.device, still.device) << "one folder, one file system";
}

TEST(PlatformFiles, AnArmedStepFailsAfterThePassesItWasGiven)
{
    testsupport::TempDir dir("files");
    dir.Write("a.txt", "a");
    dir.Write("b.txt", "b");
    dir.Write("c.txt", "c");
    // The first removal passes, the second fails, the third passes again.
    Platform::FailFileStep(Platform::FileStep::Remove, EBUSY, 1, 1);
    EXPECT_EQ(Platform::RemoveFile(dir / "a.txt"), 0);
    EXPECT_EQ(Platform::RemoveFile(dir / "b.txt"), EBUSY);
    EXPECT_EQ(Platform::RemoveFile(dir / "c.txt"), 0);
    EXPECT_FALSE(dir.Exists("a.txt"));
    // The injected failure takes the place of the removal, so b.txt is still on the disk for the
    // steps below.
    EXPECT_TRUE(dir.Exists("b.txt"));
    // Disarming drops the passes still left.
    Platform::FailFileStep(Platform::FileStep::Remove, EBUSY, 1, 5);
    Platform::ClearFileFaults();
    std::string content;
    EXPECT_EQ(Platform::ReadWholeFile(dir / "b.txt", content), 0);
    EXPECT_EQ(Platform::RemoveFile(dir / "b.txt"), 0);
}

// None of these files is created: the answer comes from the text alone. A file in the root gives
// "/" and not an empty string, and a bare name gives ".", so the result can always be opened as a
// folder.
TEST(PlatformFiles, FolderOfAPath)
{
    const struct
    {
        const char* path;
        const char* folder;
    } cases[] = {{"/a/b/c.ini", "/a/b"}, {"/c.ini", "/"}, {"c.ini", "."}, {"a/c.ini", "a"}};
    for (const auto& c : cases)
        EXPECT_EQ(Platform::FolderOf(c.path), c.folder) << c.path;
}

TEST(PlatformProgram, ThePathsOfTheProgramAndItsModules)
{
    const std::string program = Platform::ProgramPath();
    // The kernel's link to the running executable serves as an independent answer to compare with.
    EXPECT_EQ(fs::path(program), fs::canonical("/proc/self/exe"));
    EXPECT_EQ(Platform::ModulePathOf(reinterpret_cast<const void*>(&Platform::ProgramPath)), program);
    EXPECT_EQ(Platform::ModulePathOf(nullptr), "");

    // A null name gives the handle of the main program, for which the loader keeps an empty name,
    // so its path has to be found in another way than a library's.
    void* self = ::dlopen(nullptr, RTLD_LAZY);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(Platform::ModulePathOfHandle(self), program);
    ::dlclose(self);
    // RTLD_NOLOAD only finds the library this process already runs with and loads nothing, but it
    // still counts a reference, which the dlclose below gives back.
    void* libc = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    const std::string libcPath = Platform::ModulePathOfHandle(libc);
    EXPECT_EQ(libcPath.front(), '/');
    EXPECT_NE(libcPath.find("libc.so.6"), std::string::npos);
    EXPECT_EQ(Platform::ModulePathOf(::dlsym(libc, "getpid")), libcPath);
    // Its address lies in no loaded module, so IsInProgram must say no to it and not just to
    // addresses in libraries.
    const int onTheStack = 0;
    EXPECT_TRUE(Platform::IsInProgram(reinterpret_cast<const void*>(&Platform::ProgramPath)));
    EXPECT_FALSE(Platform::IsInProgram(::dlsym(libc, "getpid")));
    EXPECT_FALSE(Platform::IsInProgram(&onTheStack));
    EXPECT_FALSE(Platform::IsInProgram(nullptr));
    ::dlclose(libc);
    EXPECT_EQ(Platform::ModulePathOfHandle(nullptr), "");
}

// Linux keeps 16 bytes for a thread name with the closing zero, and pthread_setname_np refuses a
// longer one outright. So the name must be cut first: 17 letters become 15, while exactly 15 stay
// whole.
TEST(PlatformThreadName, ALongNameIsCutToWhatTheSystemKeeps)
{
    const struct
    {
        const char* name;
        const char* shown;
    } cases[] = {
        {"RecvFromNetThread", "RecvFromNetThre"},
        {"short", "short"},
        {"exactly15-chars", "exactly15-chars"},
    };
    for (const auto& c : cases)
    {
        char shown[32] = {};
        // Each name is set on a thread of its own, which leaves the test runner's name alone; the
        // join comes before the buffer is read.
        std::thread(
            [&]
            {
                Platform::SetCurrentThreadName(c.name);
                ::pthread_getname_np(::pthread_self(), shown, sizeof shown);
            })
            .join();
        EXPECT_STREQ(shown, c.shown) << c.name;
    }
}

} // namespace
