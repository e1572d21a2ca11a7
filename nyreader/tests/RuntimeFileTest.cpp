// Files, paths, the recursive lock and the local time stamp of the runtime.

#include "runtime/File.h"
#include "runtime/LocalTime.h"
#include "runtime/Lock.h"
#include "runtime/Path.h"
#include "testsupport/TempDir.h"

#include "platform/FileHandle.h"
#include "platform/Program.h"
#include "testsupport/Bounds.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

namespace
{

TEST(NyWinFile, ReadsAndWritesAtTheEdges)
{
    testsupport::TempDir dir("nyfile");
    const std::string path = dir.Write("forty.bin", std::string(40, 'a'));
    libv::WinFile file;
    ASSERT_TRUE(file.Open(path, 0, false));

    char buffer[100];
    uint64_t read = 77;
    EXPECT_FALSE(file.Read(buffer, 0, &read)); // size 0
    EXPECT_EQ(read, 77u);
    EXPECT_FALSE(file.Read(nullptr, 10, &read));
    EXPECT_TRUE(file.Read(buffer, sizeof buffer, &read)); // past the end: what there is
    EXPECT_EQ(read, 40u);
    EXPECT_TRUE(file.Read(buffer, sizeof buffer, &read)); // at the end: nothing
    EXPECT_EQ(read, 0u);

    int64_t position = -1;
    EXPECT_FALSE(file.Seek(0, 3, &position));
    EXPECT_FALSE(file.Seek(0, -1, &position));
    EXPECT_TRUE(file.Seek(-10, 2, &position));
    EXPECT_EQ(position, 30);
    EXPECT_EQ(file.Tell(), 30);
    EXPECT_TRUE(file.Seek(5, 1, &position));
    EXPECT_EQ(position, 35);
    EXPECT_FALSE(file.Write("x", 1)); // opened read only
    uint64_t size = 0;
    EXPECT_TRUE(file.GetSize(size));
    EXPECT_EQ(size, 40u);

    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_FALSE(file.GetSize(size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(file.Read(buffer, 1, &read));
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.Seek(0, 0, nullptr));
}

TEST(NyWinFile, OpeningRulesAndThePathKept)
{
    testsupport::TempDir dir("nyopen");
    const std::string missing = dir / "missing.bin";
    libv::WinFile file;

    EXPECT_FALSE(file.Open(missing, 1, true)); // no file is created
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetPath(), missing);
    EXPECT_FALSE(dir.Exists("missing.bin"));

    EXPECT_TRUE(file.OpenAlways(missing, 0));
    EXPECT_TRUE(dir.Exists("missing.bin"));
    EXPECT_TRUE(file.Write("", 0)); // size 0 on an open file
    EXPECT_TRUE(file.Write("0123456789", 10));
    file.Close();

    // WriteAt overwrites in place and leaves the pointer at the end.
    ASSERT_TRUE(file.Open(missing, 0, true));
    EXPECT_TRUE(file.WriteAt("ab", 2, 0));
    EXPECT_EQ(file.Tell(), 10);
    EXPECT_TRUE(file.Write("Z", 1));
    file.Close();
    EXPECT_EQ(dir.Read("missing.bin"), "ab23456789Z");

    // OpenAlways keeps an existing file; Create empties it.
    ASSERT_TRUE(file.OpenAlways(missing, 0));
    uint64_t size = 0;
    EXPECT_TRUE(file.GetSize(size));
    EXPECT_EQ(size, 11u);
    ASSERT_TRUE(file.Create(missing, 0));
    EXPECT_TRUE(file.GetSize(size));
    EXPECT_EQ(size, 0u);

    // A failed open closes the file that was open.
    EXPECT_FALSE(file.Open(dir / "nope", 0, false));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetPath(), dir / "nope");
    // Opening with its own path member.
    EXPECT_TRUE(file.Create(dir / "own.bin", 0));
    EXPECT_TRUE(file.Open(file.GetPath(), 0, true));
    EXPECT_EQ(file.GetPath(), dir / "own.bin");
}

// How many open descriptors of the process name the file.
int OpenDescriptorsOf(const std::string& path)
{
    int open = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        std::error_code gone;
        open += std::filesystem::read_symlink(entry.path(), gone) == path ? 1 : 0;
    }
    return open;
}

// A log file opened for appending while another process rotates it (holding its exclusive lock while
// it moves the file away): the opening waits for the rotation and then writes to the new file at the
// path, not to the one moved away.
TEST(NyWinFile, AnAppendingOpeningDuringARotationWritesToTheNewFile)
{
    testsupport::TempDir dir("nyappend");
    const std::string path = dir.Write("live.log", "old\n");
    Platform::FileHandle rotation;
    ASSERT_EQ(rotation.Open(path, Platform::FileAccess::Read, Platform::FileCreation::MustExist), 0);
    ASSERT_EQ(rotation.TryLockExclusive(), 0);

    libv::WinFile file;
    bool opened = false;
    std::thread opening([&] { opened = file.OpenForAppend(path); });
    // The opening has the old file open and waits for its lock.
    const auto bound = std::chrono::steady_clock::now() + testsupport::EventBound;
    while (OpenDescriptorsOf(path) < 2 && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
    EXPECT_EQ(OpenDescriptorsOf(path), 2);
    std::filesystem::rename(path, path + ".1");
    dir.Write("live.log", "");
    rotation.Close();
    opening.join();

    ASSERT_TRUE(opened);
    EXPECT_TRUE(file.Write("new\n", 4));
    EXPECT_EQ(dir.Read("live.log"), "new\n");
    EXPECT_EQ(dir.Read("live.log.1"), "old\n");
    // While it is open, its lock keeps a rotation off.
    Platform::FileHandle next;
    ASSERT_EQ(next.Open(path, Platform::FileAccess::Read, Platform::FileCreation::MustExist), 0);
    EXPECT_EQ(next.TryLockExclusive(), EWOULDBLOCK);
    file.Close();
    EXPECT_EQ(next.TryLockExclusive(), 0);
}

TEST(NyCriticalSection, IsReleasedAfterEveryLockHadItsUnlock)
{
    libv::CS cs;
    libv::Exclusive& lock = cs;
    lock.Lock();
    lock.Lock(); // the holder locks again without waiting
    lock.Unlock();
    lock.Unlock();
    bool otherGotIt = false;
    std::thread(
        [&]
        {
            lock.Lock();
            otherGotIt = true;
            lock.Unlock();
        })
        .join();
    EXPECT_TRUE(otherGotIt);
}

TEST(NyFullPath, ResolvesAgainstTheProgramFolderByLinuxRules)
{
    const std::string program = "/gw/bin/kestrin";
    const struct
    {
        const char* path;
        const char* full;
    } cases[] = {
        {"gate.ini", "/gw/bin/gate.ini"},
        {"./gate.ini", "/gw/bin/gate.ini"},
        {"../logs/x.log", "/gw/logs/x.log"},
        {".../x.log", "/x.log"},
        {"..../x.log", "/x.log"}, // climbing stops at the root
        {"sub/data.ny", "/gw/bin/sub/data.ny"},
        {"/data/x", "/data/x"},
        {".hidden", "/gw/bin/.hidden"},
        {".", "/gw/bin/"},
        {"..", "/gw/"},
        {"..x/y", "/gw/y"}, // text between the dots and the slash is dropped
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(libv::ResolveAgainstProgram(program, c.path), c.full) << c.path;
}

TEST(NyFullPath, WritesNothingPastEitherBuffer)
{
    const std::string folder = Platform::ProgramDirectory();
    ASSERT_FALSE(folder.empty());
    char out[260];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(libv::GetFullPath(out, "gate.ini"), 0);
    EXPECT_EQ(std::string(out), folder + "/gate.ini");
    EXPECT_EQ(libv::GetFullPath(out, nullptr), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(libv::GetFullPath(out, "/abs/x"), 0);
    EXPECT_STREQ(out, "/abs/x");

    // Longer than the caller's buffer, or than the working limit of 511: 1 and the empty string.
    const std::string name(300, 'n');
    EXPECT_EQ(libv::GetFullPath(out, name.c_str()), 1);
    EXPECT_STREQ(out, "");
    char big[2048];
    const std::string absolute = "/" + std::string(600, 'a');
    EXPECT_EQ(libv::GetFullPath(big, absolute.c_str()), 1);
    EXPECT_STREQ(big, "");
    const std::string fits = "/" + std::string(510, 'a');
    EXPECT_EQ(libv::GetFullPath(big, fits.c_str()), 0);
    EXPECT_EQ(std::string(big), fits);
    char tiny[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(libv::GetFullPath(tiny, "/abcd"), 1);
    EXPECT_EQ(tiny[0], '\0');
}

TEST(NyLocalTimeStamp, FieldsOfALocalMoment)
{
    std::tm local{};
    local.tm_year = 126;
    local.tm_mon = 11;
    local.tm_mday = 14;
    local.tm_hour = 16;
    local.tm_min = 3;
    local.tm_sec = 13;
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    ASSERT_NE(seconds, static_cast<std::time_t>(-1));
    libv::LocalTimeStamp stamp;
    libv::LocalTimeStampOf(static_cast<int64_t>(seconds) * 10000000 + 2500000, stamp);
    EXPECT_EQ(stamp.year, 126);
    EXPECT_EQ(stamp.month, 12);
    EXPECT_EQ(stamp.day, 14);
    EXPECT_EQ(stamp.hour, 16);
    EXPECT_EQ(stamp.minute, 3);
    EXPECT_EQ(stamp.second, 13);
    EXPECT_EQ(stamp.millisecond, 250u);

    libv::LocalTimeStamp now;
    EXPECT_EQ(&libv::GetLocalTimeStamp(now), &now);
    EXPECT_GE(now.year, 126);
    EXPECT_LT(now.millisecond, 1000u);
}

} // namespace
